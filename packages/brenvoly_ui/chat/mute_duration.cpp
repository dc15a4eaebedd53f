#include "brenvoly_ui/chat/mute_duration.h"

#include "brenvoly_ui/chat/conversation_flags.h"

namespace brenvoly {

QList<MuteDuration> MuteDuration::values() {
    return {achtStunden, eineWoche, immer};
}

QString MuteDuration::label() const {
    switch (value_) {
    case achtStunden: return QStringLiteral("8 Stunden");
    case eineWoche: return QStringLiteral("1 Woche");
    case immer: return QStringLiteral("Immer");
    }
    return QString();
}

QString MuteDuration::name() const {
    switch (value_) {
    case achtStunden: return QStringLiteral("achtStunden");
    case eineWoche: return QStringLiteral("eineWoche");
    case immer: return QStringLiteral("immer");
    }
    return QString();
}

QString MuteDuration::toString() const {
    return QStringLiteral("MuteDuration.") + name();
}

std::optional<std::chrono::seconds> MuteDuration::duration() const {
    switch (value_) {
    case achtStunden: return std::chrono::hours(8);
    case eineWoche: return std::chrono::hours(24 * 7);
    case immer: return std::nullopt;
    }
    return std::nullopt;
}

QDateTime MuteDuration::until(const QDateTime& now) const {
    const auto span = duration();
    if (!span) {
        return ConversationFlags::forever().toUTC();
    }
    return now.toUTC().addSecs(span->count());
}

}  // namespace brenvoly
