#pragma once
// The send operations: text, reply, vapor, file, voice, forward, reaction and typing. Each body
// is encrypted for the one peer and sent as an "encrypted_message"; what cannot go out now
// (not authenticated, no session) waits as plaintext in the store's outbox until the next
// flush, except vapor messages and reactions, which are never kept in plaintext.
#include <QByteArray>
#include <optional>
#include <qcoro/qcorotask.h>

#include "desktop/providers/vapor_manager.h"
#include "shared/models/signal_reaction.h"

namespace brenvoly {

class OutgoingMessageSender : public VaporManager {
public:
    // Each send answers whether the message was kept: queued in the outbox (or, for vapor
    // messages, sent), so it goes out and the chat shows it. False: nothing was kept, sent or
    // shown, and the caller still holds the only copy (a store that failed is recorded in
    // localData(), which says why). While the keys cannot be read nothing is taken, as nothing
    // could go out.
    QCoro::Task<bool> sendMessage(QString peerJid, QString text);
    QCoro::Task<bool> sendReply(QString peerJid, QString text, Message target);
    // `seconds`: the lifetime in whole seconds, -1 = after reading.
    QCoro::Task<bool> sendVaporMessage(QString peerJid, QString text, int seconds,
                                       std::optional<Message> target = std::nullopt);
    QCoro::Task<bool> sendFileMessage(QString peerJid, QByteArray bytes, QString fileName,
                                      QString mimeType);
    QCoro::Task<bool> sendVoiceMessage(QString peerJid, QByteArray wavBytes, int seconds);
    QCoro::Task<bool> forwardMessage(QString peerJid, Message message);
    QCoro::Task<void> sendReaction(QString peerJid, QString targetMessageId, SignalReaction reaction);
    void sendTypingIndicator(const QString& peerJid);

    // Sends every queued message whose peer has a session, oldest first; each peer's rows one
    // at a time. A row stays queued until the server acknowledges its id and is sent again on
    // the next connection when no acknowledgement came.
    QCoro::Task<void> _flushOutbox() override;

    // Id of a plain text: epoch milliseconds as decimal text, moved on by one when the clock has
    // not advanced since the previous id, so two texts never share an id.
    QString nextTextMessageId(const QString& jid);

protected:
    using VaporManager::VaporManager;

private:
    enum class Keep { queue, drop };
    // Encrypts and sends, or queues (Keep::queue) / drops with `dropLine` (Keep::drop). True
    // when the body was queued (Keep::queue) or sent (Keep::drop).
    QCoro::Task<bool> encryptAndSend(QString jid, QString body, QString id, Keep keep,
                                     QString dropLine = {});
    // Writes the outbox row; false (logged and recorded) when the store does not take it.
    QCoro::Task<bool> enqueue(QString jid, QString body, QString id);
    bool keysUnreadable() const;
    // Sends the peer's queued rows not sent on this connection yet, in order; a second call
    // while one runs makes the running one read the outbox again when it is through.
    QCoro::Task<void> flushPeer(QString jid);
    // Upload for a file or voice message; none when the upload gives no result.
    QCoro::Task<std::optional<Json>> uploadBody(const QByteArray& bytes, const QString& fileName,
                                                const QString& mimeType, const QString& typeName,
                                                std::optional<int> duration);

    qint64 _lastTextId = 0;
};

}  // namespace brenvoly
