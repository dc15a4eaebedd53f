/*
 * Builds chat records and makes changed copies of them, leaving the original as it was.
 */
#include "shared/models/conversation.h"

namespace brenvoly {

Conversation::Conversation(QString jid, QString name, QList<Message> messages, QDateTime lastActivity,
                           int unreadCount, bool isTyping)
    : jid_(std::move(jid)),
      name_(std::move(name)),
      messages_(std::move(messages)),
      lastActivity_(std::move(lastActivity)),
      unreadCount_(unreadCount),
      isTyping_(isTyping) {}

Conversation Conversation::copyWith(const ConversationChanges& changes) const {
    Conversation copy = *this;
    // Presence decides, not the value: an unreadCount of 0 resets the counter and an empty list
    // clears the messages, while an omitted field keeps what the copy took over.
    if (changes.messages) {
        copy.messages_ = *changes.messages;
    }
    if (changes.lastActivity) {
        copy.lastActivity_ = *changes.lastActivity;
    }
    if (changes.unreadCount) {
        copy.unreadCount_ = *changes.unreadCount;
    }
    if (changes.isTyping) {
        copy.isTyping_ = *changes.isTyping;
    }
    return copy;
}

}  // namespace brenvoly
