#pragma once
// Overwrites a buffer that held a key, a password or session state (OPENSSL_cleanse, which the
// compiler cannot leave out) and empties it. A Qt buffer that is still shared with another copy
// is only let go: writing to it would first make a copy of its own (and wipe only that); the
// last holder's wipe overwrites the bytes.
#include <QByteArray>
#include <QString>
#include <string>

#include "shared/util/json_util.h"

namespace brenvoly::secure {

void wipe(QByteArray& bytes) noexcept;
void wipe(QString& text) noexcept;
void wipe(std::string& text) noexcept;
// Every text inside `value` (session state in its JSON form), then the value becomes null.
void wipe(Json& value);

}  // namespace brenvoly::secure
