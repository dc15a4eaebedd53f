#pragma once
// Every frame the server sends reaches the engine here and is routed by its "type" to one
// handler that updates the chat state. Encrypted messages and the offline catch-up wait for
// decryption and the store; they are started and not waited for, so later frames go on being
// handled meanwhile (ordering per peer comes from the peer lanes).
#include <QHash>
#include <QSet>
#include <optional>
#include <qcoro/qcorotask.h>

#include "desktop/providers/encrypted_sender.h"

namespace brenvoly {

class IncomingMessageDispatcher : public EncryptedSender {
public:
    // Routes one frame {"type", "payload", ...}.
    void handleIncomingMessage(const Json& frame) override;
    // Moves one of the user's own live messages forward to `status` (a status never moves back).
    void updateMessageStatus(const QString& jid, const QString& messageId, MessageStatus status);
    // Toggles `userName`'s `emoji` on a held message.
    void addOrUpdateReactionToLocalMessage(const QString& jid, const QString& targetId,
                                           const QString& userName, const QString& emoji);

    // Bytes of an offline body {"message": base64, ...}; none for any other body.
    static std::optional<QByteArray> _extractOfflineCiphertext(const QString& body);

    // Placeholder texts of live messages that cannot be read.
    static const QString kNoSessionText;
    static const QString kNotUtf8Text;

protected:
    using EncryptedSender::EncryptedSender;

    void disposeIncoming() override;

    QCoro::Task<void> _handleEncryptedIncomingMessage(Json payload);
    QCoro::Task<void> _handleMessagesSince(Json payload);
    // "draft_put" and "drafts": drafts from the user's other devices.
    QCoro::Task<void> handleDraftFrame(Json frame);
    // True when `message` is a reaction and has been applied or parked for its target.
    bool _applyIncomingReaction(const Message& message, const QString& peer);
    // Applies the reactions that waited for `messageId` to arrive.
    void applyPendingReactions(const QString& jid, const QString& messageId);
    // Parks a reaction for a target not held yet (bounded, oldest dropped first).
    void parkReaction(const QString& jid, const QString& targetId, PendingReaction reaction);
    // Waits until the per-login set-up has pointed the store at the user's file; false when the
    // engine went away or another user than the one of the frame's arrival logged in meanwhile.
    QCoro::Task<bool> waitForAccount();

    // Messages of one peer decrypted, stored and saved together by the catch-up.
    static constexpr std::size_t kCatchUpBatch = 100;

private:
    quint64 _noticeCounter = 0;
    // Catch-up messages that failed to decrypt once (account, peer and id, joined by newlines):
    // the next catch-up tries each once more and then moves past it.
    QSet<QString> _failedInCatchUp;
    void handlePlainMessage(const Json& payload);
    void handlePresence(const Json& payload);
    void handleHistory(const Json& payload);
    void handleContacts(const Json& payload);
    void handleTyping(const Json& payload);
    void handleMessageAck(const Json& payload);
    void handleConversations(const Json& payload);
    // Adds the listed conversations the engine does not hold, except those deleted on this
    // device since their last activity.
    struct ListedConversation {
        QString jid;
        QDateTime lastActivity;
        bool dated = false;  // the server named the last activity
        int unread = 0;
    };
    QCoro::Task<void> _addListedConversations(QList<ListedConversation> listed);
    void handleReadReceipt(const Json& payload);
    void handleConversationRead(const Json& payload);
    void handleConversationReads(const Json& payload);
    void handleCallFrame(const QString& type, const Json& payload);
    void handlePresenceScope(const Json& payload);
    void handleMessageRecalled(const Json& payload);
    void handleRecallAck(const Json& payload);
    void handlePeerDeviceAdded(const Json& payload);
    void handleKnock(const Json& payload);
    // Adds a local notice (never stored, backed up or sent) to the peer's list (and record),
    // taking out the message `replacing` names in the same step; answers the notice's id.
    QString _systemHinweis(const QString& peer, const QString& text, const QString& kind,
                           const std::optional<QString>& replacing = std::nullopt);
    // Adds a notice that replaces the peer's earlier one of `notices` (peer -> notice id, oldest
    // first); at most kMaxKnockAndDeviceNoticePeers peers keep one, and the peer whose notice is
    // oldest loses it first. However many come, the notices stay that few.
    void _keepOneNotice(OrderedMap<QString>& notices, const QString& peer, const QString& text, const QString& kind);
};

}  // namespace brenvoly
