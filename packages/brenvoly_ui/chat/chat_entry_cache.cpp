/*
 * Works in two stages, filtering the messages and then building rows from the result, and reruns
 * only the stages whose input changed. entriesFor stores its inputs along with the rows, for the
 * next call to compare.
 */
#include "brenvoly_ui/chat/chat_entry_cache.h"

#include "brenvoly_ui/chat/message_group.h"

namespace brenvoly {

bool ChatEntryCache::sameSource(const QList<Message>& messages) const {
    // Lists that share storage match without the walk over their records.
    if (messages.isSharedWith(source_)) {
        return true;
    }
    if (messages.size() != source_.size()) {
        return false;
    }
    for (qsizetype i = 0; i < messages.size(); ++i) {
        if (!messages[i].isSameRecord(source_[i])) {
            return false;
        }
    }
    return true;
}

ChatEntryList ChatEntryCache::entriesFor(const QList<Message>& messages, const std::optional<QString>& firstUnreadId,
                                         const Filter& filter, const IsOwnMessage& isRead) {
    // Without filled_, an empty list would match the empty source_ of a new cache and skip the
    // filter.
    const bool sameList = filled_ && sameSource(messages);
    if (sameList && firstUnreadId == firstUnreadId_) {
        return entries_;
    }
    if (!sameList) {
        source_ = messages;
        filtered_ = filter ? filter(messages) : messages;
    }
    filled_ = true;
    firstUnreadId_ = firstUnreadId;
    entries_ = buildChatEntries(filtered_, firstUnreadId_, isRead);
    return entries_;
}

void ChatEntryCache::clear() {
    filled_ = false;
    source_.clear();
    firstUnreadId_.reset();
    filtered_.clear();
    entries_.clear();
}

}  // namespace brenvoly
