#pragma once
// The canonical full JID that keys conversations everywhere.
#include "brenvoly/build_settings.h"

#include <QString>

namespace brenvoly {

// The configured JID domain of this build.
QString defaultJidDomain();

// Empty stays empty; the resource after the first "/" is cut off; a value with "@" is lower-cased,
// a bare user name is lower-cased and gets "@" + `domain`. Nothing else changes (no trimming).
QString normalizeJid(const QString& value, const QString& domain = defaultJidDomain());

// The user name: the text before the first "@" (the whole value when it has none).
QString jidUserName(const QString& jid);

}  // namespace brenvoly
