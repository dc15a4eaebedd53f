#pragma once
// Vapor messages: a timed one dissolves when its lifetime ends, an after-reading one 5 s after it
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

    static const QString kDissolvedText;

protected:
    using IncomingMessageDispatcher::IncomingMessageDispatcher;

    // (Re)starts the one timer of `messageId`; when it fires the message dissolves.
    void startVaporTimer(const QString& jid, const QString& messageId, std::chrono::milliseconds delay);
};

}  // namespace brenvoly
