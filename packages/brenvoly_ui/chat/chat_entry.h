#pragma once
// The rows of the chat timeline: a message, a centred system notice, a date row before the first
// message of each local calendar day, and the divider before the first unread message. Rows are
// immutable and shared (`ChatEntryPtr`); a list of them is what the timeline model shows.
#include "shared/models/message.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <cstddef>
#include <memory>

namespace brenvoly {

class ChatEntry {
public:
    enum class Kind { message, systemNotice, dateSeparator, unreadDivider };

    virtual ~ChatEntry() = default;
    virtual Kind kind() const = 0;
    // Equality needs the same concrete class; message rows are equal only to themselves.
    virtual bool equals(const ChatEntry& other) const = 0;
    // Agrees with equals().
    virtual std::size_t hash() const = 0;
    virtual QString toString() const = 0;

protected:
    ChatEntry() = default;
    ChatEntry(const ChatEntry&) = default;
    ChatEntry& operator=(const ChatEntry&) = delete;
};

using ChatEntryPtr = std::shared_ptr<const ChatEntry>;
using ChatEntryList = QList<ChatEntryPtr>;

inline bool operator==(const ChatEntry& a, const ChatEntry& b) { return a.equals(b); }
inline std::size_t qHash(const ChatEntry& entry, std::size_t seed = 0) { return entry.hash() ^ seed; }

// A message bubble. `first` opens its sender group, `last` closes it. Identity equality.
class MessageEntry final : public ChatEntry {
public:
    MessageEntry(Message message, bool first, bool last);
    Kind kind() const override { return Kind::message; }
    bool equals(const ChatEntry& other) const override;
    std::size_t hash() const override;
    QString toString() const override;

    const Message& message() const { return message_; }
    bool first() const { return first_; }
    bool last() const { return last_; }

private:
    Message message_;
    bool first_;
    bool last_;
};

// A message whose metadata "system" names a notice kind ("device_added", "knock", ...).
class SystemNoticeEntry final : public ChatEntry {
public:
    // `time` is the message's timestamp as stored (UTC), not converted to local time.
    SystemNoticeEntry(QString body, QString kind, QDateTime time);
    Kind kind() const override { return Kind::systemNotice; }
    bool equals(const ChatEntry& other) const override;
    std::size_t hash() const override;
    QString toString() const override;

    const QString& body() const { return body_; }
    const QString& noticeKind() const { return kind_; }
    const QDateTime& time() const { return time_; }

private:
    QString body_;
    QString kind_;
    QDateTime time_;
};

// The date row: `day` is the start of the local calendar day (local midnight, or the first
// moment of the day where a clock change skips midnight).
class DateSeparatorEntry final : public ChatEntry {
public:
    explicit DateSeparatorEntry(QDateTime day);
    Kind kind() const override { return Kind::dateSeparator; }
    // Equal when the days are the same instant.
    bool equals(const ChatEntry& other) const override;
    std::size_t hash() const override;
    QString toString() const override;

    const QDateTime& day() const { return day_; }

private:
    QDateTime day_;
};

// The unread divider: `count` messages from the divider to the end of the list.
class UnreadDividerEntry final : public ChatEntry {
public:
    explicit UnreadDividerEntry(int count);
    Kind kind() const override { return Kind::unreadDivider; }
    bool equals(const ChatEntry& other) const override;
    std::size_t hash() const override;
    QString toString() const override;

    int count() const { return count_; }

private:
    int count_;
};

}  // namespace brenvoly
