#pragma once
// The app's owner of the server connection. One bridge lives for the whole process; every
// connect makes a fresh WebSocketClient, takes the previous one out of service, and republishes
// the current client's frames and connection states on the bridge's own signals, so listeners
// connect once and keep receiving across logins. The bridge forwards the client's senders and
// builds the frames of the key exchange, of encrypted messages and of the history backup.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

#include "desktop/services/device_identity.h"
#include "shared/backup/history_backup_service.h"
#include "shared/drafts/draft_sync_transport.h"
#include "shared/encryption/pre_key_transport.h"
#include "shared/util/json_util.h"
#include "websocket_client/connection_state.h"
#include "websocket_client/websocket_client.h"

namespace brenvoly {

struct WebSocketBridgeOptions {
    WebSocketClientOptions client;                     // handed to every new client
    std::chrono::milliseconds bundleWait{5000};        // "keys_bundle" -> "keys_bundle_response"
    std::chrono::milliseconds backupWait{8000};        // "history_backup_fetch" -> "history_backup"
};

class WebSocketBridgeService : public QObject,
                               public PreKeyTransport,
                               public HistoryBackupTransport,
                               public DraftSyncTransport {
    Q_OBJECT
public:
    // `identity` must outlive the bridge.
    explicit WebSocketBridgeService(DeviceIdentity& identity, WebSocketBridgeOptions options = {},
                                    QObject* parent = nullptr);
    ~WebSocketBridgeService() override;

    // Logs in on a new client; true when it authenticated.
    QCoro::Task<bool> connect(QString username, QString password);
    // Ends the current client and publishes `disconnected` (also without a client).
    void disconnect();

    WebSocketClient* client() const { return client_; }
    ConnectionState connectionState() const { return connectionState_; }
    std::optional<QString> token() const;
    // The server the clients connect to (for log lines).
    QString serverHost() const { return options_.client.host; }
    int serverPort() const { return options_.client.port; }

    // ---- Frames built here ------------------------------------------------------------------
    // "encrypted_message" whose frame id is `messageId`, so the acknowledgement names it.
    void sendEncryptedMessage(const QString& recipientJid, const QString& ciphertext, const QString& messageId);
    // "keys_bundle"; the payload of the first "keys_bundle_response" within the bundle wait.
    // The wait always runs in full.
    QCoro::Task<std::optional<Json>> fetchPreKeyBundle(QString username) override;
    void uploadPreKeys(const QString& identityKey, const QString& identitySigningKey, std::int64_t signedPreKeyId,
                       const QString& signedPreKeyPublic, const QString& signedPreKeySignature,
                       const Json& oneTimePreKeys) override;
    // "history_backup_upload"; nothing for an empty list.
    void uploadHistoryBackup(const Json& entries) override;
    // "history_backup_fetch"; the entries of the first "history_backup" within the backup wait
    // (empty without one). Answers as soon as that frame arrives, at the latest after the wait.
    QCoro::Task<QList<Json>> fetchHistoryBackup(std::optional<QString> since) override;

    // ---- Forwarders to the current client (nothing without one) ----------------------------
    void sendReadReceipt(const QStringList& messageIds, const QString& peerJid);
    void loadHistory(const QString& conversationJid);
    void requestConversations();
    void putDraft(const QString& peer, const QString& blob, const QDateTime& updatedAt) override;
    void requestDrafts() override;
    void requestMessagesSince(const QString& since);
    void sendKnock(const QString& peerUserName);
    void sendPresence(const QString& status);
    void sendTyping(const QString& peerJid);
    void setPresenceShared(std::optional<bool> shared);
    void sendCallInvite(const QString& peer, const QString& callId, bool video, std::optional<QString> reason);
    void sendCallOffer(const QString& peer, const QString& callId, const Json& sdp);
    void sendCallAnswer(const QString& peer, const QString& callId, const Json& sdp);
    void sendCallIceCandidate(const QString& peer, const QString& callId, const Json& candidate);
    void sendCallTerminate(const QString& peer, const QString& callId, const QString& reason);

signals:
    // Every frame the current client hands on.
    void messageStream(const brenvoly::Json& frame);
    // Every state of the current client, and `disconnected` after `disconnect`.
    void connectionStateStream(brenvoly::ConnectionState state);

private:
    void unbind();

    DeviceIdentity& identity_;
    WebSocketBridgeOptions options_;
    QPointer<WebSocketClient> client_;
    ConnectionState connectionState_ = ConnectionState::disconnected;
    QMetaObject::Connection stateSubscription_;
    QMetaObject::Connection frameSubscription_;
};

}  // namespace brenvoly
