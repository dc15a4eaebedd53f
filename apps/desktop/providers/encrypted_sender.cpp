/*
 * Encrypts outgoing text for a peer, gives the receiving side in-memory decryption, and records
 * the local echo of a sent message. On the way out, encryptForPeer finds or sets up a session and
 * encrypts under it; its bytes then go to sendEncryptedTo. On the way in, the caller holds the
 * peer's lane, calls decryptUnsaved, stores the messages, and then ends with saveSessionsOf or
 * discardSessionsOf.
 */
#include "desktop/providers/encrypted_sender.h"

#include "desktop/services/encryption_service.h"
#include "desktop/services/websocket_bridge_service.h"
#include "shared/models/jid.h"
#include "shared/util/log.h"

namespace brenvoly {

QCoro::Task<std::optional<QByteArray>> EncryptedSender::encryptForPeer(QString jid, QString text) {
    QPointer<EncryptedSender> self(this);
    const QString user = jidUserName(jid);
    std::optional<QString> key = sessionKeyFor(jid);
    if (!key) {
        // The set-up acquires this peer's lane itself, so it runs before encryptInLane takes that
        // lane.
        co_await establishSession(user);
        if (!self) co_return std::nullopt;
        // establishSession swallows its failures, so only this second lookup tells whether a
        // session exists. A new session is filed under the user name, not the JID.
        key = sessionKeyFor(jid);
        if (!key) co_return std::nullopt;
    }
    co_return co_await encryptInLane(*key, text.toUtf8());
}

QCoro::Task<QByteArray> EncryptedSender::encryptInLane(QString sessionKey, QByteArray plaintext) {
    QPointer<EncryptedSender> self(this);
    // laneKey lower-cases the user name, so keys "Anna" and "anna" share one lane. It stays held
    // until the coroutine ends.
    auto lane = co_await _peerQueue.acquire(laneKey(sessionKey));
    // Each encryption writes the session: its outcome says whether the key store takes writes.
    try {
        QByteArray cipher = co_await _services.encryption->encryptMessage(sessionKey, plaintext);
        if (self) noteStoreSuccess(LocalStore::keys, StoreAccess::write);
        co_return cipher;
    } catch (const std::exception& e) {
        if (self) noteStoreFailure(LocalStore::keys, StoreAccess::write, e);
        throw;
    }
}

// Takes no lane and does not suspend: the caller must already hold the peer's lane.
QByteArray EncryptedSender::decryptUnsaved(const QString& sessionKey, const QByteArray& envelope) {
    if (!_services.encryption) throw signal_protocol::SignalException("No encryption service");
    return _services.encryption->decryptUnsaved(sessionKey, envelope);
}

QCoro::Task<void> EncryptedSender::saveSessionsOf(QStringList sessionKeys) {
    if (!_services.encryption) co_return;
    QPointer<EncryptedSender> self(this);
    try {
        co_await _services.encryption->saveSessions(sessionKeys);
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Saving sessions failed: ") + QString::fromUtf8(e.what()));
        if (self) noteStoreFailure(LocalStore::keys, StoreAccess::write, e);
    }
}

void EncryptedSender::discardSessionsOf(const QStringList& sessionKeys) {
    if (_services.encryption) _services.encryption->discardUnsaved(sessionKeys);
}

bool EncryptedSender::isPreKeyMessage(const QByteArray& envelope) {
    // The emptiness test comes first because at(0) needs a byte. Callers let a pre-key envelope
    // through without a session, since it can create one.
    return !envelope.isEmpty() && static_cast<unsigned char>(envelope.at(0)) == 1;
}

void EncryptedSender::sendEncryptedTo(const QString& jid, const QByteArray& ciphertext,
                                      const QString& id) {
    if (_services.bridge) _services.bridge->sendEncryptedMessage(jid, json::base64(ciphertext), id);
}

Message EncryptedSender::buildLocalOutgoing(const QString& body, const QString& id,
                                            const QString& jid, MessageType type,
                                            std::optional<Json> metadata) const {
    return Message(id, _currentUserJid.value_or(QString()), jid, body, type,
                   QDateTime::currentDateTimeUtc(), MessageStatus::sending, std::nullopt,
                   std::nullopt, std::nullopt, std::move(metadata));
}

void EncryptedSender::appendLocalOutgoing(const QString& jid, const Message& echo,
                                          const std::optional<QString>& wireBody) {
    _messages[jid].append(echo);
    persistAndBackup(jid, echo, QStringLiteral("sent"), wireBody);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The conversation record keeps its own message list beside _messages, so the echo goes into
    // both; otherwise the two would differ.
    if (const Conversation* conv = _conversations.find(jid)) {
        QList<Message> msgs = conv->messages();
        msgs.append(echo);
        _conversations.insert(jid, conv->copyWith({.messages = std::move(msgs), .lastActivity = now}));
    } else {
        _conversations.insert(jid, newConversation(jid, {echo}, now));
    }
}

}  // namespace brenvoly
