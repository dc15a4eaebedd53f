/*
 * Brings JIDs to one spelling so that they can be compared as plain strings.
 */
#include "shared/models/jid.h"

namespace brenvoly {

QString defaultJidDomain() {
    return QString::fromUtf8(settings::kJidDomain);
}

QString normalizeJid(const QString& value, const QString& domain) {
    if (value.isEmpty()) {
        return value;
    }
    QString jid = value;
    // Cut before the "@" test, so an "@" in the resource does not count: "Bob/a@b" gives "bob@"
    // plus the domain, which is appended as passed.
    const qsizetype slash = jid.indexOf(QLatin1Char('/'));
    if (slash >= 0) {
        jid.truncate(slash);
    }
    if (jid.contains(QLatin1Char('@'))) {
        return jid.toLower();
    }
    return jid.toLower() + QLatin1Char('@') + domain;
}

QString jidUserName(const QString& jid) {
    const qsizetype at = jid.indexOf(QLatin1Char('@'));
    return at < 0 ? jid : jid.left(at);
}

}  // namespace brenvoly
