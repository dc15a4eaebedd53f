#pragma once
// The one live connection to the server: opens "wss://<host>/ws", authenticates, keeps the
// link alive with a text heartbeat ("ping"/"pong"), reconnects on its own after a loss, stamps
// every outgoing frame with the envelope {"type", "payload", "id", "timestamp"} and the session
// token, and publishes every frame it does not handle itself on `messageStream`.
//
// One client serves one login; after `disconnect` it is not used again.
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "brenvoly/build_settings.h"
#include "shared/util/json_util.h"
#include "websocket_client/connection_state.h"

namespace brenvoly {

class ConnectAttempt;

// Where the client connects and how long it waits; the defaults are the product's values,
// tests pass a loopback server, its CA and short durations.
struct WebSocketClientOptions {
    QString host = QString::fromUtf8(settings::kServerHost);
    int port = settings::kServerPort;  // 443: no explicit port in the URL
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    std::chrono::milliseconds authTimeout{15000};
    std::chrono::milliseconds pingInterval{25000};
    std::chrono::milliseconds pongCheckInterval{30000};
    std::chrono::milliseconds pongTimeout{60000};  // a loss only when strictly more has passed
    // Waits before the 1st, 2nd, ... reconnect; the last one repeats.
    QList<std::chrono::milliseconds> reconnectWaits{std::chrono::seconds(1), std::chrono::seconds(2),
                                                    std::chrono::seconds(4), std::chrono::seconds(8),
                                                    std::chrono::seconds(16)};
    // The largest received message (UTF-8 bytes) that is decoded; a larger one is logged by
    // type and size and dropped, and the connection stays. The largest frames the protocol has
    // are "history_backup" (the whole sealed history in one answer, about 330 bytes per
    // message) and the "messages_since" catch-up: 64 MiB holds about 200,000 messages.
    qint64 maxIncomingMessageBytes = qint64(64) * 1024 * 1024;
};

// Arguments of the call senders.
struct CallInviteRequest {
    QString to;
    QString callId;
    bool isVideo = false;
    QString reason;  // trimmed; left out when nothing remains
};
struct CallSdpRequest {
    QString to;
    QString callId;
    Json sdp = Json::object();  // {"sdp": text, "type": "offer" | "answer"}
};
struct CallIceCandidateRequest {
    QString to;
    QString callId;
    Json candidate = Json::object();  // {"candidate", "sdpMid", "sdpMLineIndex"}
};
struct CallTerminateRequest {
    QString to;
    QString callId;
    QString reason;
};

class WebSocketClient : public QObject {
    Q_OBJECT
public:
    explicit WebSocketClient(WebSocketClientOptions options = {}, QObject* parent = nullptr);
    ~WebSocketClient() override;

    // Device fields, set by the creator before `connect`; sent in "auth" when set.
    void setDeviceId(const QString& id) { deviceId_ = id; }
    void setDeviceName(const QString& name) { deviceName_ = name; }
    void setPlatform(const QString& platform) { platform_ = platform; }
    std::optional<QString> deviceId() const { return deviceId_; }
    std::optional<QString> deviceName() const { return deviceName_; }
    std::optional<QString> platform() const { return platform_; }

    // Opens the connection and logs in. True once "auth_ok" arrived; false when the socket
    // cannot be opened, the login is refused, no answer comes within the auth time-out, or the
    // connection ends first. Never throws.
    QCoro::Task<bool> connect(QString username, QString password);
    // Closes the connection for good: no reconnect afterwards.
    void disconnect();
    // Sends a frame the caller built ("type" and "payload"), only while authenticated: keeps a
    // text "id" (else sets a new UUID), sets "timestamp", and puts the token into an object
    // payload. The frame is changed in place.
    void sendRaw(Json& frame);
    void sendRaw(Json&& frame);

    ConnectionState state() const { return state_; }
    std::optional<QString> token() const { return token_; }
    std::optional<QString> username() const { return username_; }
    std::optional<QString> serverDeviceId() const { return serverDeviceId_; }
    std::optional<QString> lastError() const { return lastError_; }
    int reconnectAttempts() const { return attempts_; }
    // The wait before the reconnect scheduled after `scheduled` earlier ones (0-based).
    std::chrono::milliseconds reconnectWait(int scheduled) const;
    // The URL `connect` opens.
    QUrl serverUrl() const;

    // ---- Senders (each sends only while authenticated; none waits for an answer) ----------
    void sendPresence(const QString& status);
    void setPresenceShared(std::optional<bool> shared = std::nullopt);
    void sendTyping(const QString& to);
    void sendReadReceipt(const QString& to, const QStringList& messageIds);
    void sendConversationRead(const QString& contactJid);
    void requestConversationReads();
    void requestConversations();
    void loadHistory(const QString& contactJid);
    void requestMessagesSince(const QString& since);
    void requestDrafts();
    void putDraft(const QString& peer, const QString& blob, const QDateTime& updatedAt);
    void sendKnock(const QString& to);
    void sendCallInvite(const CallInviteRequest& request);
    void sendCallOffer(const CallSdpRequest& request);
    void sendCallAnswer(const CallSdpRequest& request);
    void sendCallIceCandidate(const CallIceCandidateRequest& request);
    void sendCallTerminate(const CallTerminateRequest& request);

signals:
    // Every received frame the client does not consume itself.
    void messageStream(const brenvoly::Json& frame);
    // One event per state change.
    void connectionStateStream(brenvoly::ConnectionState state);

private:
    void _authenticate(const std::shared_ptr<ConnectAttempt>& attempt);
    void _safeAddState(ConnectionState state);
    void _startHeartbeat();
    void _stopHeartbeat();
    void _onConnectionLost(const QString& reason);
    void _scheduleReconnect();
    QCoro::Task<void> _attemptReconnect();

    void onChannelText(const std::shared_ptr<ConnectAttempt>& attempt, const QString& text);
    void onChannelError(const std::shared_ptr<ConnectAttempt>& attempt, const QString& error);
    void onChannelDone(const std::shared_ptr<ConnectAttempt>& attempt);
    void handleFrame(const std::shared_ptr<ConnectAttempt>& attempt, Json frame);
    // Logs a received message that is not decoded (too large, nested too deep) by the type read
    // from its beginning `head` and its size; the message is dropped, the connection stays.
    void refuseFrame(const std::shared_ptr<ConnectAttempt>& attempt, const QString& why, QByteArrayView head,
                     qint64 size);
    // Stops listening to the attempt's channel, closes it and completes a pending result with
    // false (without touching the state); the attempt is no longer the current one.
    void retire(const std::shared_ptr<ConnectAttempt>& attempt);
    void cancelReconnectTimer();
    bool isCurrent(const std::shared_ptr<ConnectAttempt>& attempt) const;
    void send(const QString& type, Json payload);
    void sendText(const QString& text);
    Json tokenValue() const;

    WebSocketClientOptions options_;
    std::shared_ptr<ConnectAttempt> current_;
    ConnectionState state_ = ConnectionState::disconnected;
    std::optional<QString> token_;
    std::optional<QString> username_;
    std::optional<QString> serverDeviceId_;
    std::optional<QString> lastError_;
    std::optional<QString> host_;
    std::optional<int> port_;
    std::optional<QString> password_;
    std::optional<QString> deviceId_;
    std::optional<QString> deviceName_;
    std::optional<QString> platform_;
    QTimer* pingTimer_ = nullptr;
    QTimer* pongCheckTimer_ = nullptr;
    QTimer* reconnectTimer_ = nullptr;
    int attempts_ = 0;
    QElapsedTimer lastPong_;
    bool closedForGood_ = false;
};

}  // namespace brenvoly
