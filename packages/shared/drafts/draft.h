#pragma once
// One unsent draft of a conversation.
#include "shared/util/json_util.h"

#include <QDateTime>
#include <QString>

namespace brenvoly {

struct Draft {
    QString text;        // as typed, not trimmed
    QString at;          // optional marker carried with the draft; empty when unset
    QDateTime updatedAt;  // when it was last changed

    // {"text"} with "at" only when it is non-empty.
    Json toJson() const;
};

}  // namespace brenvoly
