#pragma once
// The rows of the open chat, kept between rebuilds of the chat screen. They are recomputed only
// when the live message list changed (another message record at any position, another length
// or order) or the first-unread id changed. The list is compared by the identity of its message
// records themselves, so two different lists never share rows by chance.
#include "brenvoly_ui/chat/chat_entry.h"
#include "brenvoly_ui/chat/unread_marker.h"
#include "shared/models/message.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace brenvoly {

class ChatEntryCache {
public:
    using Filter = std::function<QList<Message>(const QList<Message>&)>;

    // The rows for the live, unfiltered `messages`. `filter` (for example one that drops reaction
    // messages) runs only when the list changed; when only `firstUnreadId` changed, the list
    // filtered before is reused. Unchanged input returns the stored rows themselves (the same
    // shared list).
    // Given `isRead`, the unread divider counts only the messages for which it is false (see
    // buildChatEntries); the stored rows are reused while the list and `firstUnreadId` stay the
    // same, whatever `isRead` answers.
    ChatEntryList entriesFor(const QList<Message>& messages, const std::optional<QString>& firstUnreadId,
                             const Filter& filter, const IsOwnMessage& isRead = {});

    // Forgets everything; the next entriesFor filters and builds. Call it on a chat switch.
    void clear();

    bool isFilled() const { return filled_; }
    // The first-unread id the stored rows were built with.
    const std::optional<QString>& firstUnreadId() const { return firstUnreadId_; }
    // The filtered message list the stored rows were built from.
    const QList<Message>& messages() const { return filtered_; }
    const ChatEntryList& entries() const { return entries_; }

private:
    bool sameSource(const QList<Message>& messages) const;

    bool filled_ = false;
    // The live list the rows stem from. Holding its records keeps them alive, so a new record can
    // never take the place of a compared one.
    QList<Message> source_;
    std::optional<QString> firstUnreadId_;
    QList<Message> filtered_;
    ChatEntryList entries_;
};

}  // namespace brenvoly
