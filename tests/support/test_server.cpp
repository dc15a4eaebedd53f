/*
 * Runs an HTTPS and WebSocket server inside the test process: it accepts sockets on /ws, logs
 * clients in against an account table held in memory and passes JSON frames between them. Incoming
 * text goes through onText, which records it, answers pings, gives "auth" frames to handleAuth
 * and, once login and token match, hands other frames to a handler set with onFrame or else to
 * relay. Connections sit in a map keyed by a running number, and callbacks carry that number, not
 * a pointer, because an entry goes away when its socket closes. The URLs depend on the port bound
 * by listen, so call that first.
 */
#include "support/test_server.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpServer>
#include <QTimer>
#include <QUuid>
#include <QWebSocket>

#include "brenvoly/build_settings.h"
#include "support/test_ca.h"

namespace brenvoly::testing {

namespace {
QString str(const Json& obj, const char* key) {
    return json::string(obj, key);
}
}  // namespace

TestServer::TestServer(QObject* parent)
    : QObject(parent), jidDomain_(QString::fromUtf8(settings::kJidDomain)) {
    // TLS has to be set up before listen opens a socket; a socket opened earlier would speak plain
    // HTTP.
    http_.sslSetup(TestCa::instance().serverTlsConfiguration());
    connect(&http_, &QAbstractHttpServer::newWebSocketConnection, this, &TestServer::onNewWebSocket);
    // QHttpServer hands an upgrade request to the WebSocket side only when a route claims it.
    // The route writes nothing for an upgrade (the handshake follows on the same socket);
    // a plain request to "/ws" gets 400.
    http_.route(QStringLiteral("/ws"), [](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        if (request.value("upgrade").compare("websocket", Qt::CaseInsensitive) != 0) {
            responder.write(QHttpServerResponder::StatusCode::BadRequest);
        }
    });
}

TestServer::~TestServer() {
    for (auto& [id, conn] : connections_) {
        if (conn.socket) {
            // abort can emit disconnected at once, and the slot connected to it erases the entry
            // from connections_, which would break this loop. Disconnecting first prevents that.
            conn.socket->disconnect(this);
            conn.socket->abort();
            conn.socket->deleteLater();
        }
    }
    connections_.clear();
}

// With port 0 the system picks a free port. The address and the port actually bound are kept so
// that setRefuseConnections can open the same endpoint again.
bool TestServer::listen(quint16 port, const QHostAddress& address) {
    address_ = address;
    const quint16 bound = http_.listen(address, port);
    if (bound == 0) {
        return false;
    }
    port_ = bound;
    refusing_ = false;
    return true;
}

QUrl TestServer::wsUrl() const {
    return QUrl(QStringLiteral("wss://127.0.0.1:%1/ws").arg(port_));
}

QUrl TestServer::httpsUrl() const {
    return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(port_));
}

QSslConfiguration TestServer::clientTlsConfiguration() const {
    return testing::clientTlsConfiguration();
}

// ---- Accounts ------------------------------------------------------------------------------

void TestServer::addAccount(const QString& user, const QString& password) {
    // Names are lower-cased here and on look-up, so "Anna" and "anna" are one account, and adding
    // it again replaces the password. Pass the bare name: handleAuth looks up only the part before
    // "@".
    passwords_.insert(user.toLower(), password);
}

// Only later logins are affected: open connections and tokens already issued stay as they are.
void TestServer::removeAccount(const QString& user) {
    passwords_.remove(user.toLower());
}

bool TestServer::hasAccount(const QString& user) const {
    return passwords_.contains(user.toLower());
}

bool TestServer::checkPassword(const QString& user, const QString& password) const {
    auto it = passwords_.constFind(user.toLower());
    return it != passwords_.constEnd() && *it == password;
}

QStringList TestServer::accounts() const {
    return passwords_.keys();
}

// Each call adds a new token and leaves the user's earlier ones in the table, so several devices
// can be logged in at once.
QString TestServer::issueToken(const QString& user) {
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    tokens_.insert(token, user.toLower());
    return token;
}

std::optional<QString> TestServer::userForToken(const QString& token) const {
    auto it = tokens_.constFind(token);
    if (it == tokens_.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

QString TestServer::jidOf(const QString& user) const {
    return userNameOf(user) + QLatin1Char('@') + jidDomain_;
}

// Reduces any form of an address to the key used for matching: " Anna@Host/Phone " becomes
// "anna@host/phone", then "anna@host", then "anna". The part after "/" is cut first because it may
// itself contain "@".
QString TestServer::userNameOf(const QString& userOrJid) {
    QString s = userOrJid.trimmed().toLower();
    const qsizetype slash = s.indexOf(QLatin1Char('/'));
    if (slash >= 0) {
        s.truncate(slash);
    }
    const qsizetype at = s.indexOf(QLatin1Char('@'));
    if (at >= 0) {
        s.truncate(at);
    }
    return s;
}

// ---- Connections ---------------------------------------------------------------------------

void TestServer::onNewWebSocket() {
    // Takes every waiting socket, since more than one may be pending by the time this slot runs.
    while (http_.hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> owned = http_.nextPendingWebSocketConnection();
        QWebSocket* socket = owned.release();
        if (!socket) {
            continue;
        }
        // The server becomes the owner here, so each path that gives up a socket has to delete it,
        // with deleteLater.
        socket->setParent(this);
        if (refusing_ || socket->requestUrl().path() != QStringLiteral("/ws")) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        const quint64 id = nextId_++;
        Connection conn;
        conn.info.id = id;
        conn.socket = socket;
        connections_.emplace(id, conn);
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, id](const QString& text) { onText(id, text); });
        // Binary messages are read as UTF-8 and then treated exactly like text messages.
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [this, id](const QByteArray& data) { onText(id, QString::fromUtf8(data)); });
        connect(socket, &QWebSocket::disconnected, this, [this, id]() {
            auto it = connections_.find(id);
            if (it == connections_.end()) {
                return;
            }
            // The name is copied because the entry is erased before the signal goes out; slots
            // then see connection counts without this client. deleteLater is needed as the socket
            // is still emitting its own signal.
            const QString user = it->second.info.user;
            it->second.socket->deleteLater();
            connections_.erase(it);
            emit clientDisconnected(id, user);
        });
        emit clientConnected(id);
    }
}

// The pointer is valid only until the entry is erased, which happens when the socket disconnects.
TestServer::Connection* TestServer::find(quint64 id) {
    auto it = connections_.find(id);
    return it == connections_.end() ? nullptr : &it->second;
}

void TestServer::sendJson(QWebSocket* socket, const Json& frame) {
    if (socket && socket->isValid()) {
        socket->sendTextMessage(json::fromStd(json::dump(frame)));
    }
}

void TestServer::onText(quint64 id, const QString& text) {
    Connection* conn = find(id);
    if (!conn) {
        return;
    }
    // Raw text is kept before any parsing, so receivedTexts also shows pings and invalid JSON,
    // while received_ holds only frames that parsed as objects.
    texts_.append(text);
    emit textReceived(text);
    if (text == QStringLiteral("ping")) {
        // With answerPing_ off the connection stays open but silent, which lets a test exercise
        // the client's own timeout.
        if (answerPing_) {
            conn->socket->sendTextMessage(QStringLiteral("pong"));
        }
        return;
    }
    if (text == QStringLiteral("pong")) {
        return;
    }
    auto parsed = json::parseObject(json::toStd(text));
    if (!parsed) {
        sendJson(conn->socket, makeFrame(QStringLiteral("error"),
                                         Json{{"message", "Invalid frame"}}));
        return;
    }
    const Json frame = std::move(*parsed);
    const QString type = str(frame, "type");
    const Json payload = json::object(frame, "payload");

    if (type == QStringLiteral("auth")) {
        const QString user = userNameOf(str(payload, "username"));
        // Filed under the name the client claims, before the password is checked, so waitForFrame
        // also finds failed logins.
        received_.append({user, frame});
        emit frameReceived(user, type);
        // The connection may have gone while a signal handler ran.
        if (Connection* c = find(id)) {
            handleAuth(*c, frame);
        }
        return;
    }

    // Filed under the connection's login name, which is empty before login. This happens ahead of
    // the checks below, so refused frames are recorded too.
    received_.append({conn->info.user, frame});
    const TestClient info = conn->info;
    emit frameReceived(info.user, type);
    conn = find(id);
    if (!conn) {
        return;
    }
    if (!info.authenticated) {
        sendJson(conn->socket, makeFrame(QStringLiteral("error"),
                                         Json{{"message", "Not authenticated"}}));
        return;
    }
    // The token must be the one from this connection's latest login; another token of the same
    // user is refused.
    if (str(payload, "token") != info.token) {
        sendJson(conn->socket, makeFrame(QStringLiteral("error"),
                                         Json{{"message", "Invalid token"}}));
        return;
    }
    auto handler = handlers_.find(type);
    if (handler != handlers_.end()) {
        // Copy: the handler may register or replace handlers while it runs.
        FrameHandler fn = handler->second;
        // A handler takes the frame over completely: relay does not run after it.
        fn(info, frame);
        return;
    }
    relay(info, frame);
}

void TestServer::handleAuth(Connection& conn, const Json& frame) {
    ++authAttempts_;
    // The attempt is counted even when no answer is sent. The client then gets neither auth_ok nor
    // auth_error, as with a server that hangs during login.
    if (!answerAuth_) {
        return;
    }
    const Json payload = json::object(frame, "payload");
    const QString user = userNameOf(str(payload, "username"));
    const QString password = str(payload, "password");
    if (user.isEmpty() || !checkPassword(user, password)) {
        sendJson(conn.socket, makeFrame(QStringLiteral("auth_error"),
                                        Json{{"message", "Invalid credentials"}}));
        return;
    }
    // The login is stored before auth_ok and the signal go out, so a slot on clientAuthenticated
    // can already reach this client through sendToUser.
    conn.info.user = user;
    conn.info.deviceId = str(payload, "deviceId");
    conn.info.token = issueToken(user);
    conn.info.authenticated = true;
    Json ok = Json::object();
    ok["token"] = json::toStd(conn.info.token);
    ok["username"] = json::toStd(user);
    // A device id set by the test wins over the client's. If the client sends "d1" and the test
    // set "d9", the answer says "d9" while conn.info keeps "d1". With both empty, the member is
    // left out.
    if (!confirmedDeviceId_.isEmpty()) {
        ok["deviceId"] = json::toStd(confirmedDeviceId_);
    } else if (!conn.info.deviceId.isEmpty()) {
        ok["deviceId"] = json::toStd(conn.info.deviceId);
    }
    sendJson(conn.socket, makeFrame(QStringLiteral("auth_ok"), ok));
    emit clientAuthenticated(conn.info.id, user);
}

// ---- Frames --------------------------------------------------------------------------------

void TestServer::onFrame(const QString& type, FrameHandler handler) {
    handlers_[type] = std::move(handler);
}

Json TestServer::makeFrame(const QString& type, Json payload) {
    Json frame = Json::object();
    frame["type"] = json::toStd(type);
    frame["payload"] = std::move(payload);
    frame["id"] = json::toStd(QUuid::createUuid().toString(QUuid::WithoutBraces));
    frame["timestamp"] = json::toStd(json::isoUtc(QDateTime::currentDateTimeUtc()));
    return frame;
}

// Goes to each logged-in connection of the user and returns how many matched; 0 means the user is
// offline.
int TestServer::sendToUser(const QString& user, const Json& frame) {
    const QString name = userNameOf(user);
    int sent = 0;
    for (auto& [id, conn] : connections_) {
        if (conn.info.authenticated && conn.info.user == name) {
            sendJson(conn.socket, frame);
            ++sent;
        }
    }
    return sent;
}

// Lets one device's action reach the user's other devices: with clients 3 and 5 logged in,
// excluding 3 sends to 5 and returns 1.
int TestServer::sendToUserExcept(const QString& user, quint64 exceptClientId, const Json& frame) {
    const QString name = userNameOf(user);
    int sent = 0;
    for (auto& [id, conn] : connections_) {
        if (id != exceptClientId && conn.info.authenticated && conn.info.user == name) {
            sendJson(conn.socket, frame);
            ++sent;
        }
    }
    return sent;
}

void TestServer::sendToClient(quint64 clientId, const Json& frame) {
    if (Connection* conn = find(clientId)) {
        sendJson(conn->socket, frame);
    }
}

// Sends the text as it is, so a test can deliver malformed frames. Login is not required: an empty
// user reaches the connections that have not logged in.
void TestServer::sendTextToUser(const QString& user, const QString& text) {
    const QString name = userNameOf(user);
    for (auto& [id, conn] : connections_) {
        if (conn.info.user == name && conn.socket->isValid()) {
            conn.socket->sendTextMessage(text);
        }
    }
}

int TestServer::relay(const TestClient& from, const Json& frame) {
    const Json payload = json::object(frame, "payload");
    QString to = str(payload, "destinationUser");
    if (to.isEmpty()) {
        to = str(payload, "to");
    }
    if (to.isEmpty()) {
        return 0;
    }
    // The payload is rebuilt so that the recipient sees the sender's address from the login and
    // not the sender's token. From anna, {token, to: "bob", text: "hi"} becomes {from: anna's
    // address, to: "bob", text: "hi"}.
    Json out = Json::object();
    out["from"] = json::toStd(jidOf(from.user));
    for (auto it = payload.begin(); it != payload.end(); ++it) {
        if (it.key() != "token" && it.key() != "from") {
            out[it.key()] = it.value();
        }
    }
    Json relayed = makeFrame(str(frame, "type"), std::move(out));
    // The sender's id is kept so both sides can refer to the same message; the timestamp is the
    // server's own.
    if (json::has(frame, "id")) {
        relayed["id"] = frame["id"];
    }
    return sendToUser(to, relayed);
}

bool TestServer::isOnline(const QString& user) const {
    return connectionCount(user) > 0;
}

// ---- What arrived --------------------------------------------------------------------------

QList<Json> TestServer::receivedFrames(const QString& user, const QString& type) const {
    const QString name = userNameOf(user);
    QList<Json> out;
    for (const auto& [u, frame] : received_) {
        if (u == name && (type.isEmpty() || str(frame, "type") == type)) {
            out.append(frame);
        }
    }
    return out;
}

QStringList TestServer::receivedTexts() const {
    return texts_;
}

// Each pair of user and type has its own cursor, so repeated calls walk through the frames in
// order of arrival. With two frames recorded, the first call returns frame 0, the second frame 1,
// and the third waits. Frames that arrived before the call count, and a timeout of 0 just checks
// once.
std::optional<Json> TestServer::waitForFrame(const QString& user, const QString& type, int timeoutMs) {
    const QString key = userNameOf(user) + QLatin1Char('\n') + type;
    QElapsedTimer elapsed;
    elapsed.start();
    for (;;) {
        const QList<Json> frames = receivedFrames(user, type);
        int& cursor = waitCursor_[key];
        if (cursor < frames.size()) {
            return frames.at(cursor++);
        }
        // An unrelated frame also ends the inner loop, so only the remaining time is waited: after
        // one at 300 of 1000 ms, 700 are left.
        const qint64 left = timeoutMs - elapsed.elapsed();
        if (left <= 0) {
            return std::nullopt;
        }
        // The nested event loop keeps the server's sockets working while the test waits.
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(this, &TestServer::frameReceived, &loop, &QEventLoop::quit);
        timer.start(static_cast<int>(left));
        loop.exec();
    }
}

void TestServer::clearReceived() {
    received_.clear();
    texts_.clear();
    // Cursors index into the recorded frames; a cursor left at 2 would make waitForFrame skip the
    // next two.
    waitCursor_.clear();
}

// ---- Test controls -------------------------------------------------------------------------

bool TestServer::setRefuseConnections(bool refuse) {
    if (refuse == refusing_) {
        return true;
    }
    if (refuse) {
        // Closing the listeners stops new connections only; use dropAll to end the existing ones.
        // The flag below also turns away upgrades that were already under way.
        for (QTcpServer* server : http_.servers()) {
            server->close();
        }
        refusing_ = true;
        return true;
    }
    refusing_ = false;
    // Listens again on the same port so that clients can reconnect to the same URL; false means
    // the port could not be bound.
    return http_.listen(address_, port_) != 0;
}

void TestServer::dropUser(const QString& user) {
    const QString name = userNameOf(user);
    // Sockets are collected first because abort can erase their entries from connections_ during
    // the loop.
    QList<QWebSocket*> sockets;
    for (auto& [id, conn] : connections_) {
        if (conn.info.user == name) {
            sockets.append(conn.socket);
        }
    }
    for (QWebSocket* s : sockets) {
        s->abort();
    }
}

// Unlike dropUser, this covers connections under every name, logged in or not.
void TestServer::dropAll() {
    QList<QWebSocket*> sockets;
    for (auto& [id, conn] : connections_) {
        sockets.append(conn.socket);
    }
    for (QWebSocket* s : sockets) {
        s->abort();
    }
}

// Only sends the notice: the sockets stay open and the token stays valid, so closing is left to
// the client or to dropUser.
void TestServer::terminateSession(const QString& user, const QString& reason) {
    Json payload = Json::object();
    if (!reason.isEmpty()) {
        payload["reason"] = json::toStd(reason);
    }
    sendToUser(user, makeFrame(QStringLiteral("session_terminated"), std::move(payload)));
}

// Counts sockets that have not logged in as well; the overload below matches by login name.
int TestServer::connectionCount() const {
    return static_cast<int>(connections_.size());
}

int TestServer::connectionCount(const QString& user) const {
    const QString name = userNameOf(user);
    int n = 0;
    for (const auto& [id, conn] : connections_) {
        if (conn.info.user == name) {
            ++n;
        }
    }
    return n;
}

}  // namespace brenvoly::testing
