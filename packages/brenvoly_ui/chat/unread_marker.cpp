#include "brenvoly_ui/chat/unread_marker.h"

namespace brenvoly {

std::optional<QString> firstUnreadMessageId(const QList<Message>& messages, const IsOwnMessage& isOwn,
                                            int unreadCount) {
    if (unreadCount <= 0) {
        return std::nullopt;
    }
    int seen = 0;
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        if (isOwn(messages[i])) {
            continue;
        }
        if (++seen == unreadCount) {
            return messages[i].id();
        }
    }
    return std::nullopt;
}

int countMessagesSince(const QList<Message>& messages, const IsOwnMessage& isOwn,
                       const std::optional<QString>& lastSeenId) {
    if (!lastSeenId) {
        return 0;
    }
    qsizetype at = -1;
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        if (messages[i].id() == *lastSeenId) {
            at = i;
            break;
        }
    }
    if (at < 0) {
        return 0;
    }
    int count = 0;
    for (qsizetype i = at + 1; i < messages.size(); ++i) {
        if (!isOwn(messages[i])) {
            ++count;
        }
    }
    return count;
}

}  // namespace brenvoly
