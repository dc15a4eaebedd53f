#pragma once
// In-memory server for tests: REST over HTTPS (QHttpServer) and the WebSocket endpoint "/ws"
// on the same TLS port on 127.0.0.1, with a test CA made for the run (see test_ca.h).
//
// What it does by itself: accounts registered by the test, the "auth" handshake ("auth_ok" /
// "auth_error"), the text heartbeat ("ping" -> "pong") and relaying frames that name another
// user ("to" or "destinationUser") to that user's live connections. Everything else is added
// from other files: REST routes through http(), more frame types through onFrame().
//
// Test controls: drop connections, refuse new ones, withhold the auth or heartbeat answers,
// end a login session, and read every frame that arrived (receivedFrames / waitForFrame).
#include <QHostAddress>
#include <QHttpServer>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "shared/util/json_util.h"

class QWebSocket;

namespace brenvoly::testing {

using Json = brenvoly::Json;

// One live WebSocket connection as frame handlers see it.
struct TestClient {
    quint64 id = 0;
    QString user;      // lower-case user name once authenticated, else empty
    QString deviceId;  // from "auth"
    QString token;     // issued at "auth_ok"
    bool authenticated = false;
};

class TestServer : public QObject {
    Q_OBJECT
public:
    using FrameHandler = std::function<void(const TestClient& from, const Json& frame)>;

    explicit TestServer(QObject* parent = nullptr);
    ~TestServer() override;

    // Starts listening on 127.0.0.1 (port 0: any free port). False when the port is taken.
    bool listen(quint16 port = 0, const QHostAddress& address = QHostAddress::LocalHost);
    quint16 port() const { return port_; }
    QString host() const { return QStringLiteral("127.0.0.1"); }
    QUrl wsUrl() const;       // wss://127.0.0.1:<port>/ws
    QUrl httpsUrl() const;    // https://127.0.0.1:<port>
    QSslConfiguration clientTlsConfiguration() const;
    // The time limit a client of this server gives one REST exchange. The server shares its
    // thread with the clients under test, so on a machine loaded many times over a TLS handshake
    // alone can take seconds; a request that is not meant to fail must not fail for that.
    static constexpr std::chrono::milliseconds kClientRequestTimeout{60000};

    // REST: register routes on this from other files (tests/support/test_*_api.cpp).
    QHttpServer& http() { return http_; }

    // ---- Accounts and tokens -------------------------------------------------------------
    // User names are compared case-insensitively (stored lower-case).
    void addAccount(const QString& user, const QString& password);
    void removeAccount(const QString& user);
    bool hasAccount(const QString& user) const;
    bool checkPassword(const QString& user, const QString& password) const;
    QStringList accounts() const;
    // Issues a new session token for `user` (also used by REST login routes).
    QString issueToken(const QString& user);
    // The user a token belongs to, or none.
    std::optional<QString> userForToken(const QString& token) const;
    // The JID domain the relay uses to name senders in "from".
    void setJidDomain(const QString& domain) { jidDomain_ = domain; }
    QString jidDomain() const { return jidDomain_; }
    QString jidOf(const QString& user) const;
    // "alice@x/y" or "Alice" -> "alice".
    static QString userNameOf(const QString& userOrJid);

    // ---- Frames ---------------------------------------------------------------------------
    // Handles frames of `type` from authenticated clients (replacing the built-in relay for it).
    // A later registration for the same type replaces an earlier one.
    void onFrame(const QString& type, FrameHandler handler);
    // Builds {"type", "payload", "id", "timestamp"} with a new UUID and the current time.
    static Json makeFrame(const QString& type, Json payload = Json::object());
    // Sends to every live authenticated connection of `user`; answers how many got it.
    int sendToUser(const QString& user, const Json& frame);
    void sendToClient(quint64 clientId, const Json& frame);
    // Like sendToUser, but not to the connection `exceptClientId` (the user's other devices).
    int sendToUserExcept(const QString& user, quint64 exceptClientId, const Json& frame);
    void sendTextToUser(const QString& user, const QString& text);  // e.g. a bare "ping"
    // The default relay: the frame goes to the user named by "destinationUser" or "to" with
    // "from" (the sender's JID) first in the payload and the sender's token removed.
    // Answers how many connections got it (0: the destination is offline).
    int relay(const TestClient& from, const Json& frame);
    bool isOnline(const QString& user) const;

    // ---- What arrived ---------------------------------------------------------------------
    // Every JSON frame received from connections that authenticated as `user` (the "auth"
    // frame included), in arrival order; optionally only those of one type.
    QList<Json> receivedFrames(const QString& user, const QString& type = {}) const;
    // Every text message received (JSON or not, e.g. "ping"), from any connection.
    QStringList receivedTexts() const;
    // Waits (running the event loop) until a frame of `type` from `user` arrives that was not
    // yet returned by an earlier call; none after `timeoutMs`.
    std::optional<Json> waitForFrame(const QString& user, const QString& type, int timeoutMs = 15000);
    void clearReceived();

    // ---- Test controls --------------------------------------------------------------------
    void setAnswerAuth(bool answer) { answerAuth_ = answer; }   // false: "auth" stays unanswered
    void setAnswerPing(bool answer) { answerPing_ = answer; }   // false: "ping" stays unanswered
    // Non-empty: "auth_ok" confirms this device id instead of the one the client presented.
    void setConfirmedDeviceId(const QString& id) { confirmedDeviceId_ = id; }
    // true: stop listening, so new connections are refused; false: listen again on the same port.
    bool setRefuseConnections(bool refuse);
    void dropUser(const QString& user);  // aborts every connection of `user`
    void dropAll();                      // aborts every connection
    // Sends "session_terminated" (with "reason" when given) to `user`.
    void terminateSession(const QString& user, const QString& reason = {});
    int connectionCount() const;             // live connections, authenticated or not
    int connectionCount(const QString& user) const;
    int authAttempts() const { return authAttempts_; }

signals:
    void clientConnected(quint64 clientId);
    void clientAuthenticated(quint64 clientId, const QString& user);
    void clientDisconnected(quint64 clientId, const QString& user);
    void frameReceived(const QString& user, const QString& type);
    void textReceived(const QString& text);

private:
    struct Connection {
        TestClient info;
        QWebSocket* socket = nullptr;
    };

    void onNewWebSocket();
    void onText(quint64 id, const QString& text);
    void handleAuth(Connection& conn, const Json& frame);
    void sendJson(QWebSocket* socket, const Json& frame);
    Connection* find(quint64 id);

    QHttpServer http_;
    QHostAddress address_;
    quint16 port_ = 0;
    bool refusing_ = false;
    bool answerAuth_ = true;
    bool answerPing_ = true;
    QString confirmedDeviceId_;
    int authAttempts_ = 0;
    quint64 nextId_ = 1;
    QString jidDomain_;
    std::map<quint64, Connection> connections_;
    QMap<QString, QString> passwords_;        // user -> password
    QMap<QString, QString> tokens_;           // token -> user
    std::map<QString, FrameHandler> handlers_;
    QList<std::pair<QString, Json>> received_;  // (user, frame)
    QMap<QString, int> waitCursor_;             // user + "\n" + type -> frames already returned
    QStringList texts_;
};

}  // namespace brenvoly::testing
