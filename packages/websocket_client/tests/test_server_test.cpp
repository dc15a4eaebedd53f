// The loopback test server itself, driven with a bare QWebSocket over TLS.
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QWebSocket>
#include <gtest/gtest.h>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotask.h>

#include "support/test_server.h"

using brenvoly::Json;
using brenvoly::testing::TestServer;
namespace json = brenvoly::json;

namespace {

// A socket with a queue of the texts it received. The constructor attaches the queue before it
// opens the socket, so no early text is lost. The lambda captures this, so the object has to stay
// where it was built.
struct RawClient {
    QWebSocket ws;
    QStringList texts;
    explicit RawClient(TestServer& server) {
        ws.setSslConfiguration(server.clientTlsConfiguration());
        QObject::connect(&ws, &QWebSocket::textMessageReceived,
                         [this](const QString& t) { texts.append(t); });
        ws.open(server.wsUrl());
    }
    // Looks at the state first, because a socket that is already open will not emit connected
    // again and the spy would wait out its 30 seconds.
    bool waitOpen() {
        QSignalSpy spy(&ws, &QWebSocket::connected);
        return ws.state() == QAbstractSocket::ConnectedState || spy.wait(30000);
    }
    void send(const Json& frame) { ws.sendTextMessage(json::fromStd(json::dump(frame))); }
    // Waits for the next text; empty when none came.
    QString next() {
        // Runs the event loop only when nothing is queued. The queue's lambda was connected before
        // this spy, so the text is already in the list when the wait returns.
        if (texts.isEmpty()) {
            QSignalSpy spy(&ws, &QWebSocket::textMessageReceived);
            spy.wait(30000);
        }
        return texts.isEmpty() ? QString() : texts.takeFirst();
    }
    // A time-out or a text that is not an object becomes an empty object, so the caller's
    // comparison fails with a readable value instead of a crash.
    Json nextJson() { return json::parseObject(json::toStd(next())).value_or(Json::object()); }
};

Json authFrame(const char* user, const char* password) {
    return TestServer::makeFrame(QStringLiteral("auth"),
                                 Json{{"username", user}, {"password", password}, {"deviceId", "dev-1"}});
}

}  // namespace

TEST(TestServerTest, AuthPingRelayAndControls) {
    TestServer server;
    ASSERT_TRUE(server.listen());
    server.addAccount(QStringLiteral("alice"), QStringLiteral("pw-a"));
    server.addAccount(QStringLiteral("bob"), QStringLiteral("pw-b"));

    // The failed login has a socket of its own, so its auth_error cannot mix with the answers that
    // alice and bob read below.
    RawClient bad(server);
    ASSERT_TRUE(bad.waitOpen());
    bad.send(authFrame("alice", "wrong"));
    EXPECT_EQ(json::string(bad.nextJson(), "type"), QStringLiteral("auth_error"));

    RawClient alice(server);
    RawClient bob(server);
    ASSERT_TRUE(alice.waitOpen());
    ASSERT_TRUE(bob.waitOpen());
    alice.send(authFrame("alice", "pw-a"));
    const Json ok = alice.nextJson();
    ASSERT_EQ(json::string(ok, "type"), QStringLiteral("auth_ok"));
    const Json okPayload = json::object(ok, "payload");
    EXPECT_EQ(json::string(okPayload, "username"), QStringLiteral("alice"));
    EXPECT_EQ(json::string(okPayload, "deviceId"), QStringLiteral("dev-1"));
    const std::string aliceToken = json::toStd(json::string(okPayload, "token"));
    EXPECT_EQ(server.userForToken(json::fromStd(aliceToken)), QStringLiteral("alice"));
    bob.send(authFrame("bob", "pw-b"));
    ASSERT_EQ(json::string(bob.nextJson(), "type"), QStringLiteral("auth_ok"));

    // The heartbeat is bare text rather than JSON, so the answer is read with next() and not with
    // nextJson().
    alice.ws.sendTextMessage(QStringLiteral("ping"));
    EXPECT_EQ(alice.next(), QStringLiteral("pong"));

    // Relay by "to" and by "destinationUser"; the token stays behind, "from" names the sender.
    alice.send(TestServer::makeFrame(QStringLiteral("typing"),
                                     Json{{"to", "Bob@" + json::toStd(server.jidDomain())},
                                          {"typing", true},
                                          {"token", aliceToken}}));
    const Json typing = bob.nextJson();
    // "Bob" reaches the account "bob", while the relayed payload keeps the sender's spelling. The
    // comparison is on the dumped text, so it also fixes the key order, with "from" first.
    EXPECT_EQ(json::dump(typing["payload"]),
              R"({"from":"alice@)" + json::toStd(server.jidDomain()) + R"(","to":"Bob@)" +
                  json::toStd(server.jidDomain()) + R"(","typing":true})");
    alice.send(TestServer::makeFrame(QStringLiteral("encrypted_message"),
                                     Json{{"destinationUser", "bob"}, {"message", "AA=="}, {"token", aliceToken}}));
    EXPECT_EQ(json::string(bob.nextJson(), "type"), QStringLiteral("encrypted_message"));

    // A wrong token is refused; a registered handler replaces the relay.
    alice.send(TestServer::makeFrame(QStringLiteral("typing"), Json{{"to", "bob"}, {"token", "nope"}}));
    EXPECT_EQ(json::string(json::object(alice.nextJson(), "payload"), "message"), QStringLiteral("Invalid token"));
    // The handler answers the sender itself, which makes the reply on alice's socket proof that
    // the handler ran.
    server.onFrame(QStringLiteral("conversations"), [&server](const auto& from, const Json&) {
        server.sendToUser(from.user, TestServer::makeFrame(QStringLiteral("conversations"),
                                                           Json{{"conversations", Json::array()}}));
    });
    alice.send(TestServer::makeFrame(QStringLiteral("conversations"), Json{{"token", aliceToken}}));
    EXPECT_EQ(json::string(alice.nextJson(), "type"), QStringLiteral("conversations"));
    EXPECT_TRUE(server.waitForFrame(QStringLiteral("alice"), QStringLiteral("conversations"), 100));
    // Alice's six are two "auth", two "typing" (one with the wrong token), one "encrypted_message"
    // and one "conversations". Her bare "ping" is not a frame and does not count.
    EXPECT_EQ(server.receivedFrames(QStringLiteral("alice")).size(), 6);  // both "auth" frames count

    server.terminateSession(QStringLiteral("bob"), QStringLiteral("elsewhere"));
    EXPECT_EQ(json::string(bob.nextJson(), "type"), QStringLiteral("session_terminated"));

    // The spy has to exist before the drop, or the signal could pass unseen.
    QSignalSpy closed(&bob.ws, &QWebSocket::disconnected);
    server.dropUser(QStringLiteral("bob"));
    EXPECT_TRUE(closed.wait(30000));

    // Refusing: a new connection fails; accepting again works on the same port.
    ASSERT_TRUE(server.setRefuseConnections(true));
    RawClient refused(server);
    // QWebSocket::error is both a getter and a signal, so qOverload picks the signal. Attaching
    // after open() is early enough, because the failure is reported from the event loop, which has
    // not run since.
    QSignalSpy refusedErr(&refused.ws, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error));
    EXPECT_TRUE(refusedErr.wait(30000));
    ASSERT_TRUE(server.setRefuseConnections(false));
    RawClient again(server);
    EXPECT_TRUE(again.waitOpen());
}

// Serves a plain HTTPS route from the server that also takes WebSocket connections. The request
// needs the server's client TLS configuration, as the sockets above do, for the certificate to be
// accepted.
TEST(TestServerTest, RestRoutesShareThePort) {
    TestServer server;
    ASSERT_TRUE(server.listen());
    server.http().route(QStringLiteral("/api/ping"), [] { return QStringLiteral("ok"); });
    QNetworkAccessManager nam;
    QNetworkRequest request(server.httpsUrl().resolved(QUrl(QStringLiteral("/api/ping"))));
    request.setSslConfiguration(server.clientTlsConfiguration());
    QNetworkReply* reply = nam.get(request);
    QSignalSpy done(reply, &QNetworkReply::finished);
    ASSERT_TRUE(done.wait(30000));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
    EXPECT_EQ(reply->readAll(), QByteArray("ok"));
    reply->deleteLater();
}
