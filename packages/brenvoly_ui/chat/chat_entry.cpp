/*
 * Compares, hashes and prints timeline rows. Value rows first check kind(), which makes the
 * following static_cast valid, and then compare their fields; message rows compare by address.
 * Each hash draws on what its equality compares, so the two must change together. Times count as
 * instants, whatever their time zone.
 */
#include "brenvoly_ui/chat/chat_entry.h"

#include <QHash>
#include <functional>

namespace brenvoly {

namespace {

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// Two invalid times are equal, and an invalid one never equals a valid one. 12:00 UTC and 14:00 at
// UTC+2 give the same milliseconds and so match.
bool sameInstant(const QDateTime& a, const QDateTime& b) {
    if (!a.isValid() || !b.isValid()) {
        return a.isValid() == b.isValid();
    }
    return a.toMSecsSinceEpoch() == b.toMSecsSinceEpoch();
}

}  // namespace

MessageEntry::MessageEntry(Message message, bool first, bool last)
    : message_(std::move(message)), first_(first), last_(last) {}

// A row rebuilt for the same message is a different row here, even with the same first and last
// flags.
bool MessageEntry::equals(const ChatEntry& other) const { return this == &other; }

std::size_t MessageEntry::hash() const { return std::hash<const void*>{}(this); }

QString MessageEntry::toString() const {
    return QStringLiteral("MessageEntry(%1, first: %2, last: %3)").arg(message_.id(), flag(first_), flag(last_));
}

SystemNoticeEntry::SystemNoticeEntry(QString body, QString kind, QDateTime time)
    : body_(std::move(body)), kind_(std::move(kind)), time_(std::move(time)) {}

bool SystemNoticeEntry::equals(const ChatEntry& other) const {
    if (other.kind() != Kind::systemNotice) {
        return false;
    }
    const auto& o = static_cast<const SystemNoticeEntry&>(other);
    return body_ == o.body_ && kind_ == o.kind_ && sameInstant(time_, o.time_);
}

std::size_t SystemNoticeEntry::hash() const {
    // An invalid time hashes like the epoch itself; that is only a collision, since sameInstant
    // still tells the two apart.
    const qint64 ms = time_.isValid() ? time_.toMSecsSinceEpoch() : 0;
    return ::qHashMulti(0, body_, kind_, ms);
}

QString SystemNoticeEntry::toString() const {
    // Both values go into one arg() call, so a "%1" inside the body stays as text.
    return QStringLiteral("SystemNoticeEntry(%1, \"%2\")").arg(kind_, body_);
}

DateSeparatorEntry::DateSeparatorEntry(QDateTime day) : day_(std::move(day)) {}

bool DateSeparatorEntry::equals(const ChatEntry& other) const {
    if (other.kind() != Kind::dateSeparator) {
        return false;
    }
    return sameInstant(day_, static_cast<const DateSeparatorEntry&>(other).day_);
}

std::size_t DateSeparatorEntry::hash() const {
    return ::qHash(day_.isValid() ? day_.toMSecsSinceEpoch() : 0);
}

QString DateSeparatorEntry::toString() const {
    return QStringLiteral("DateSeparatorEntry(%1)").arg(day_.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
}

UnreadDividerEntry::UnreadDividerEntry(int count) : count_(count) {}

bool UnreadDividerEntry::equals(const ChatEntry& other) const {
    return other.kind() == Kind::unreadDivider && count_ == static_cast<const UnreadDividerEntry&>(other).count_;
}

std::size_t UnreadDividerEntry::hash() const { return ::qHash(count_); }

QString UnreadDividerEntry::toString() const { return QStringLiteral("UnreadDividerEntry(%1)").arg(count_); }

}  // namespace brenvoly
