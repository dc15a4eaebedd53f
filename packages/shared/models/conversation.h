#pragma once
// One chat with a peer, as the chat list shows it. Immutable: replaced through copyWith.
#include "shared/models/message.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace brenvoly {

// Fields a copy may replace; omitted ones keep the current value.
// Use with designated initialisers: c.copyWith({.unreadCount = 0}).
struct ConversationChanges {
    std::optional<QList<Message>> messages{};
    std::optional<QDateTime> lastActivity{};
    std::optional<int> unreadCount{};
    std::optional<bool> isTyping{};
};

class Conversation {
public:
    Conversation(QString jid, QString name, QList<Message> messages = {}, QDateTime lastActivity = {},
                 int unreadCount = 0, bool isTyping = false);

    // The peer's normalised JID: the key of the conversation everywhere.
    const QString& jid() const { return jid_; }
    // Display name: the contact's name, else the peer's user name.
    const QString& name() const { return name_; }
    // Oldest first.
    const QList<Message>& messages() const { return messages_; }
    const QDateTime& lastActivity() const { return lastActivity_; }
    int unreadCount() const { return unreadCount_; }
    bool isTyping() const { return isTyping_; }

    // jid and name are always kept.
    Conversation copyWith(const ConversationChanges& changes) const;
    // This record with its message list changed by `edit` (called with the list): the list is
    // handed on, not copied, so the change copies nothing while no other record shares it.
    template <typename Edit>
    Conversation withMessagesEdited(Edit&& edit) && {
        edit(messages_);
        return std::move(*this);
    }

private:
    QString jid_;
    QString name_;
    QList<Message> messages_;
    QDateTime lastActivity_;
    int unreadCount_ = 0;
    bool isTyping_ = false;
};

}  // namespace brenvoly
