#pragma once
// Turns a conversation's message list into timeline rows: messages grouped by sender and time,
// a date row before the first message of each local calendar day, the unread divider before the
// first unread message, and system notices as centred rows.
#include "brenvoly_ui/chat/chat_entry.h"
#include "brenvoly_ui/chat/unread_marker.h"
#include "shared/models/message.h"

#include <QList>
#include <QString>
#include <optional>

namespace brenvoly {

// Two messages of one sender further apart than this start a new group (exactly this still
// continues it).
inline constexpr qint64 kMessageGroupGapMs = 300'000;

// The notice kind of a system notice: the metadata's "system" value when it is a non-empty
// text; none for every other message.
std::optional<QString> systemNoticeKind(const Message& message);
bool isSystemNotice(const Message& message);

// `messages` in display order, oldest first. The divider stands before the first message whose
// id is `firstUnreadId`, unless that is the very first message; its count covers every message
// from there to the end, or, given `isRead`, only the messages from there for which it is false
// (system notices are never unread; the chat panel also counts neither the user's own messages
// nor those that arrived while the chat was open). Local days are those of the system's zone.
ChatEntryList buildChatEntries(const QList<Message>& messages, const std::optional<QString>& firstUnreadId,
                               const IsOwnMessage& isRead = {});

}  // namespace brenvoly
