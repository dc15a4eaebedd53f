#pragma once
// Read state and vapor messages. Opening a conversation marks it read (one read receipt per
// message id and a "conversation_read" to the server). Vapor messages: a timed one dissolves when its lifetime ends, an after-reading one 5 s after it
// was read. Dissolving replaces the text in memory and removes the message from the store, so it
// does not come back after a restart. At most one timer per message id; a newer one replaces it.
#include "desktop/providers/incoming_message_dispatcher.h"

namespace brenvoly {

class VaporManager : public IncomingMessageDispatcher {
public:
    // Replaces the message's text by "💤 Nachricht aufgelöst" and forgets it in the store.
    void expireVaporMessage(const QString& peerJid, const QString& messageId);
    // An after-reading vapor message was read: it dissolves after the read delay.
    void markVaporRead(const QString& messageId);

    // The open conversation (none: no conversation open); opening one marks it read. While it is
    // open, whether or not the window is the active one, what arrives in it counts as read.
    void setCurrentChatJid(const std::optional<QString>& jid);
    // Unread count 0, read receipts for the peer's messages not receipted before, and
    // "conversation_read" to the server.
    void markConversationRead(const QString& jid) override;

    static const QString kDissolvedText;

protected:
    using IncomingMessageDispatcher::IncomingMessageDispatcher;

    // (Re)starts the one timer of `messageId`; when it fires the message dissolves.
    void _sendReadReceipts(const QString& jid);
    void startVaporTimer(const QString& jid, const QString& messageId, std::chrono::milliseconds delay);
};

}  // namespace brenvoly
