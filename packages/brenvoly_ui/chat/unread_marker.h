#pragma once
// Where the unread part of a chat starts, and how many foreign messages arrived after a point.
#include "shared/models/message.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace brenvoly {

using IsOwnMessage = std::function<bool(const Message&)>;

// Walking back from the newest message and skipping the user's own ones, the id of the
// `unreadCount`-th foreign message; none when `unreadCount` <= 0 or there are fewer foreign
// messages than that.
std::optional<QString> firstUnreadMessageId(const QList<Message>& messages, const IsOwnMessage& isOwn,
                                            int unreadCount);

// The number of foreign messages after the last message with id `lastSeenId`; 0 when the id is
// none or not in the list.
int countMessagesSince(const QList<Message>& messages, const IsOwnMessage& isOwn,
                       const std::optional<QString>& lastSeenId);

}  // namespace brenvoly
