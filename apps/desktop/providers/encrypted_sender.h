#pragma once
// Encrypting for one peer and handing the ciphertext to the bridge, and the local echo of a
// sent message. Every encrypt (and, in the dispatcher, every decrypt) of one peer's session runs
// in that peer's lane, so two ratchet steps of one session never interleave.
#include <QByteArray>
#include <optional>
#include <qcoro/qcorotask.h>

#include "desktop/providers/conversation_actions.h"

namespace brenvoly {

class EncryptedSender : public ConversationActions {
public:
    // The ciphertext of `text` for the peer, setting up a session first when none exists; none
    // when no session can be had.
    QCoro::Task<std::optional<QByteArray>> encryptForPeer(QString jid, QString text);
    // Hands one "encrypted_message" frame (id = `id`) for `jid` to the bridge.
    void sendEncryptedTo(const QString& jid, const QByteArray& ciphertext, const QString& id);
    // The local echo of a sent message: from the current user, status sending, time now.
    Message buildLocalOutgoing(const QString& body, const QString& id, const QString& jid,
                               MessageType type = MessageType::text,
                               std::optional<Json> metadata = std::nullopt) const;
    // Appends the echo to its conversation and stores it as "sent" (with `wireBody` as the
    // stored body when the echo shows another form).
    void appendLocalOutgoing(const QString& jid, const Message& echo,
                             const std::optional<QString>& wireBody = std::nullopt);

protected:
    using ConversationActions::ConversationActions;

    // Encrypts `plaintext` under the session key, inside the peer's lane.
    QCoro::Task<QByteArray> encryptInLane(QString sessionKey, QByteArray plaintext);
    // Decrypts an envelope (creating the session from a pre-key message) in memory only, see
    // EncryptionServiceBase::decryptUnsaved; throws on failure. The caller stores what it opened,
    // then saves the sessions with saveSessionsOf, all inside the peer's lane.
    QByteArray decryptUnsaved(const QString& sessionKey, const QByteArray& envelope);
    // Writes the sessions of these peers that decryptUnsaved changed; failures are logged and
    // shown as the key store's trouble.
    QCoro::Task<void> saveSessionsOf(QStringList sessionKeys);
    // Takes back what decryptUnsaved changed in these peers' sessions: the messages it opened
    // could not be kept, so the sessions must open them again when they come once more.
    void discardSessionsOf(const QStringList& sessionKeys);
    static bool isPreKeyMessage(const QByteArray& envelope);
};

}  // namespace brenvoly
