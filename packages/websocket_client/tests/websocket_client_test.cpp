// WebSocketClient against the loopback TLS test server, with millisecond durations.
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <qcoro/qcorotask.h>

#include "support/log_capture.h"
#include "support/test_server.h"
#include "websocket_client/websocket_client.h"

using namespace std::chrono_literals;
using brenvoly::ConnectionState;
using brenvoly::Json;
using brenvoly::WebSocketClient;
using brenvoly::WebSocketClientOptions;
using brenvoly::testing::LogCapture;
using brenvoly::testing::TestServer;
namespace json = brenvoly::json;

namespace {

const QString kAlice = QStringLiteral("alice");
const QString kPassword = QStringLiteral("correct horse 7");

// Gives each test its own listening server with one account, and spies that record the states and
// the forwarded frames of a client. The client itself belongs to the test body. The spies follow
// the client made last by makeClient, so stateList(), forwarded() and waitForwarded() say nothing
// about an earlier one.
class WebSocketClientTest : public ::testing::Test {
protected:
    // lastClientId follows each new connection, so a test that answers "auth" by hand can address
    // the socket that has just logged in.
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        server.addAccount(kAlice, kPassword);
        QObject::connect(&server, &TestServer::clientConnected, [this](quint64 id) { lastClientId = id; });
    }

    // Short reconnect waits keep the tests fast, and the one-hour heartbeat values keep pings out
    // of exact log and frame comparisons. Tests copy these options and change only what they are
    // about.
    WebSocketClientOptions options() const {
        WebSocketClientOptions o;
        o.host = server.host();
        o.port = server.port();
        o.tls = server.clientTlsConfiguration();
        o.authTimeout = 3s;
        // Heartbeat out of the way unless a test turns it on.
        o.pingInterval = 1h;
        o.pongCheckInterval = 1h;
        o.pongTimeout = 1h;
        o.reconnectWaits = {10ms, 20ms, 40ms, 80ms, 160ms};
        return o;
    }

    // The device values are set before connect because they travel in the auth frame. The spies
    // are attached here too, so the first state, connecting, is recorded. A second call replaces
    // both spies and drops what they had recorded.
    std::unique_ptr<WebSocketClient> makeClient(const WebSocketClientOptions& o) {
        auto client = std::make_unique<WebSocketClient>(o);
        client->setDeviceId(QStringLiteral("device-1"));
        client->setDeviceName(QStringLiteral("testhost"));
        client->setPlatform(QStringLiteral("macos"));
        states = std::make_unique<QSignalSpy>(client.get(), &WebSocketClient::connectionStateStream);
        frames = std::make_unique<QSignalSpy>(client.get(), &WebSocketClient::messageStream);
        return client;
    }

    // Uses EXPECT_TRUE because the ASSERT macros can only return from a void function. After a
    // failed login the client is still returned, and the test goes on with a recorded failure.
    std::unique_ptr<WebSocketClient> loggedIn(const WebSocketClientOptions& o) {
        auto client = makeClient(o);
        EXPECT_TRUE(QCoro::waitFor(client->connect(kAlice, kPassword)));
        return client;
    }

    // The spy keeps each signal's arguments as QVariants; this unpacks the first one into a list
    // in order of emission.
    QList<ConnectionState> stateList() const {
        QList<ConnectionState> out;
        for (const auto& args : *states) {
            out.append(args.at(0).value<ConnectionState>());
        }
        return out;
    }

    QList<Json> forwarded() const {
        QList<Json> out;
        for (const auto& args : *frames) {
            out.append(args.at(0).value<Json>());
        }
        return out;
    }

    // Waits until the client forwarded a frame of `type` (received in order after all earlier ones).
    bool waitForwarded(const QString& type) {
        // qWaitFor runs the event loop while it polls, which is what lets frames arrive. Each poll
        // scans the whole record, so an older frame of the same type satisfies it at once; tests
        // that reuse a type clear the spy first.
        return QTest::qWaitFor([&] {
            for (const Json& f : forwarded()) {
                if (json::string(f, "type") == type) {
                    return true;
                }
            }
            return false;
        }, 5000);
    }

    // Matches by prefix so that lines ending in a variable part, such as a loss reason, can be
    // counted without knowing that part.
    static int countLines(const LogCapture& log, const QString& prefix) {
        int n = 0;
        for (const QString& l : log.lines()) {
            n += l.startsWith(prefix) ? 1 : 0;
        }
        return n;
    }

    TestServer server;
    quint64 lastClientId = 0;
    std::unique_ptr<QSignalSpy> states;
    std::unique_ptr<QSignalSpy> frames;
};

// ---- Authentication --------------------------------------------------------------------------

TEST_F(WebSocketClientTest, AuthOkAuthenticatesWithTheExactAuthFrameAndLogLines) {
    // Created before the client, because the full line list is compared below and has to start
    // with the first line of connect.
    LogCapture log;
    auto client = loggedIn(options());
    EXPECT_EQ(client->state(), ConnectionState::authenticated);
    EXPECT_EQ(stateList(), (QList<ConnectionState>{ConnectionState::connecting, ConnectionState::authenticating,
                                                    ConnectionState::authenticated}));
    ASSERT_TRUE(client->token());
    EXPECT_EQ(server.userForToken(*client->token()), kAlice);
    EXPECT_EQ(client->username(), kAlice);
    EXPECT_EQ(client->serverDeviceId(), QStringLiteral("device-1"));

    const QList<Json> auth = server.receivedFrames(kAlice, QStringLiteral("auth"));
    ASSERT_EQ(auth.size(), 1);
    // Compares dumped text, so the order of the payload keys is fixed along with their values. The
    // device entries come from makeClient.
    EXPECT_EQ(json::dump(auth[0]["payload"]),
              R"({"username":"alice","password":"correct horse 7","deviceId":"device-1","deviceName":"testhost","platform":"macos"})");
    // Walks the frame itself to fix the order of the outer keys, without having to know the
    // generated id and time.
    std::vector<std::string> keys;
    for (auto it = auth[0].begin(); it != auth[0].end(); ++it) {
        keys.push_back(it.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"type", "payload", "id", "timestamp"}));

    const QString url = QStringLiteral("wss://127.0.0.1:%1/ws").arg(server.port());
    // The whole list is compared, so one additional or reordered log line during a login fails
    // here.
    EXPECT_EQ(log.lines(), (QStringList{QStringLiteral("WebSocketClient: connecting to ") + url,
                                        QStringLiteral("WebSocketClient: channel created"),
                                        QStringLiteral("WebSocketClient: setting up stream listener"),
                                        QStringLiteral("WebSocketClient: auth message sent, waiting for response..."),
                                        QStringLiteral("WebSocketClient: received type=auth_ok"),
                                        QStringLiteral("WebSocketClient: authenticated!")}));
    // The password and the token both pass through the client during a login, so this is the point
    // where a log line quoting a frame would show up.
    EXPECT_FALSE(log.anyContains(kPassword));
    EXPECT_FALSE(log.anyContains(*client->token()));
    EXPECT_TRUE(forwarded().isEmpty()) << "auth_ok is not forwarded";
}

// Without a port set, the URL carries none and wss falls back to its standard 443. Once a port is
// set it appears in the text. Nothing connects here; the clients exist just to build the URL.
TEST_F(WebSocketClientTest, ProductUrlHasNoExplicitPort) {
    WebSocketClientOptions o;
    o.host = QStringLiteral("chat.example.org");
    EXPECT_EQ(WebSocketClient(o).serverUrl().toString(), QStringLiteral("wss://chat.example.org/ws"));
    o.port = 8443;
    EXPECT_EQ(WebSocketClient(o).serverUrl().toString(), QStringLiteral("wss://chat.example.org:8443/ws"));
}

// An empty host is reported before any network work, so the states go from connecting straight to
// error and authenticating does not appear.
TEST_F(WebSocketClientTest, AnUnusableAddressFailsAtOnce) {
    LogCapture log;
    WebSocketClientOptions o = options();
    o.host = QString();
    auto client = makeClient(o);
    EXPECT_FALSE(QCoro::waitFor(client->connect(kAlice, kPassword)));
    EXPECT_EQ(client->state(), ConnectionState::error);
    EXPECT_EQ(client->lastError(), QStringLiteral("WebSocket connect failed: no host"));
    EXPECT_TRUE(log.contains(QStringLiteral("WebSocketClient: connect exception: no host")));
    EXPECT_EQ(stateList(), (QList<ConnectionState>{ConnectionState::connecting, ConnectionState::error}));
}

TEST_F(WebSocketClientTest, FailedLoginsAnswerFalseWithStateAndLastError) {
    // The server's answer to "auth" is replaced by what each case does with the fresh connection.
    struct Case {
        const char* name;
        QString password;
        std::function<void(TestServer&, quint64 clientId)> onAuth;  // null: the server answers itself
        ConnectionState state;
        QString lastError;
        QString logLine;
    };
    // Builds a handler that answers with one frame of the given type. The payload and type are
    // captured by value because the handler runs long after this call has returned.
    const auto custom = [](Json payload, const char* type) {
        return [payload, type](TestServer& s, quint64 id) {
            s.sendToClient(id, TestServer::makeFrame(QString::fromUtf8(type), payload));
        };
    };
    // The handler of the "dropped" case defers its drop with a zero timer, so the server does not
    // close the connection while it is still emitting frameReceived for it. A null lastError or an
    // empty logLine means that the case does not check that part.
    const std::vector<Case> cases = {
        {"wrong password", QStringLiteral("nope"), nullptr, ConnectionState::error,
         QStringLiteral("Invalid credentials"), QStringLiteral("WebSocketClient: auth_error - Invalid credentials")},
        {"auth_error without message", kPassword, custom(Json::object(), "auth_error"), ConnectionState::error,
         QStringLiteral("Authentication failed"), QStringLiteral("WebSocketClient: auth_error - Authentication failed")},
        {"no answer", kPassword, [](TestServer&, quint64) {}, ConnectionState::error,
         QStringLiteral("Authentication timeout"), QString()},
        {"dropped before the answer", kPassword,
         [](TestServer& s, quint64) { QTimer::singleShot(0, &s, [&s] { s.dropAll(); }); },
         ConnectionState::disconnected, QString(), QStringLiteral("WebSocketClient: stream done (state=ConnectionState.authenticating)")},
        {"session ended before the answer", kPassword, custom(Json{{"reason", "elsewhere"}}, "session_terminated"),
         ConnectionState::disconnected, QStringLiteral("elsewhere"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        WebSocketClientOptions o = options();
        // Only the case without an answer runs into the time-out; every other case ends by an
        // answer, which may take long on a busy machine and must never lose the race to it.
        o.authTimeout = c.lastError == QLatin1String("Authentication timeout") ? 300ms : 60s;
        auto client = makeClient(o);
        // Either the server answers or the case's handler does. With both active, the client could
        // see two answers to one "auth".
        server.setAnswerAuth(c.onAuth == nullptr);
        QMetaObject::Connection hook;
        if (c.onAuth) {
            hook = QObject::connect(&server, &TestServer::frameReceived, [&](const QString&, const QString& type) {
                if (type == QStringLiteral("auth")) {
                    // The newest connection is the one that just sent "auth".
                    c.onAuth(server, lastClientId);
                }
            });
        }
        const bool ok = QCoro::waitFor(client->connect(kAlice, c.password));
        // Removed right after the attempt, so this case's handler cannot answer the login of the
        // next one.
        QObject::disconnect(hook);
        EXPECT_FALSE(ok);
        EXPECT_EQ(client->state(), c.state);
        // isNull, not isEmpty: a default-built QString marks "not checked", which an expected
        // empty text would not.
        if (!c.lastError.isNull()) {
            EXPECT_EQ(client->lastError().value_or(QString()), c.lastError);
        }
        if (!c.logLine.isEmpty()) {
            EXPECT_TRUE(log.contains(c.logLine)) << log.lines().join('\n').toStdString();
        }
        EXPECT_FALSE(client->token());
        EXPECT_FALSE(log.anyContains(kPassword));
        client->disconnect();
    }
    // Restores the normal answer, since the loop leaves it at the setting of the last case.
    server.setAnswerAuth(true);
}

TEST_F(WebSocketClientTest, RefusedConnectionIsAConnectionError) {
    ASSERT_TRUE(server.setRefuseConnections(true));
    auto client = makeClient(options());
    EXPECT_FALSE(QCoro::waitFor(client->connect(kAlice, kPassword)));
    EXPECT_EQ(client->state(), ConnectionState::error);
    // Compares just the client's own prefix, because the rest is the socket's error text and can
    // vary with the platform.
    EXPECT_TRUE(client->lastError().value_or(QString()).startsWith(QStringLiteral("Connection error: ")));
}

TEST_F(WebSocketClientTest, UntrustedCertificateIsRefused) {
    WebSocketClientOptions o = options();
    o.tls = QSslConfiguration::defaultConfiguration();  // the run's test CA is not trusted
    auto client = makeClient(o);
    EXPECT_FALSE(QCoro::waitFor(client->connect(kAlice, kPassword)));
    EXPECT_EQ(client->state(), ConnectionState::error);
    // The TLS handshake fails before the auth frame would be sent, so the server has no frame, and
    // no password, from this account.
    EXPECT_TRUE(server.receivedFrames(kAlice).isEmpty());
}

TEST_F(WebSocketClientTest, AuthOkWithoutDeviceIdKeepsTheOwnDeviceId) {
    // The automatic answer is off so that the hook can send an auth_ok that lacks "deviceId". The
    // client then has to fall back to "device-1", the value makeClient gave it.
    server.setAnswerAuth(false);
    auto hook = QObject::connect(&server, &TestServer::frameReceived, [&](const QString&, const QString& type) {
        if (type == QStringLiteral("auth")) {
            server.sendToClient(lastClientId, TestServer::makeFrame(QStringLiteral("auth_ok"),
                                                                    Json{{"token", "t-1"}, {"username", "alice"}}));
        }
    });
    auto client = loggedIn(options());
    QObject::disconnect(hook);
    EXPECT_EQ(client->serverDeviceId(), QStringLiteral("device-1"));
    EXPECT_EQ(client->token(), QStringLiteral("t-1"));
}

// A replaced channel's end must not change the state of the connection that replaced it.
TEST_F(WebSocketClientTest, OldChannelEventsDoNotTouchTheNewConnection) {
    // Keeps the first attempt waiting for its answer, so that the second connect replaces it while
    // it is still pending.
    server.setAnswerAuth(false);
    auto client = makeClient(options());
    // A QCoro task starts running when it is created, so this attempt proceeds without being
    // awaited yet. Its result is collected after the second login has succeeded.
    auto first = client->connect(kAlice, kPassword);
    ASSERT_TRUE(server.waitForFrame(kAlice, QStringLiteral("auth")));
    server.setAnswerAuth(true);
    EXPECT_TRUE(QCoro::waitFor(client->connect(kAlice, kPassword)));
    // The replaced attempt has to finish with false rather than hang. The task is moved because it
    // cannot be copied.
    EXPECT_FALSE(QCoro::waitFor(std::move(first)));
    // The first connection is gone at the server; the client stays authenticated.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.connectionCount() == 1; }, 15000));
    // Checked after the server has seen the old connection go, which is when a late event from the
    // old channel could have changed the state.
    EXPECT_EQ(client->state(), ConnectionState::authenticated);
    EXPECT_EQ(stateList().last(), ConnectionState::authenticated);
    // A state alone could be stale; a frame reaching the server shows that the new channel is the
    // one in use.
    client->requestDrafts();
    EXPECT_TRUE(server.waitForFrame(kAlice, QStringLiteral("drafts")));
}

// ---- Receive path ----------------------------------------------------------------------------

TEST_F(WebSocketClientTest, ReceivedTextsAreHandledForwardedOrDropped) {
    auto client = loggedIn(options());
    struct Case {
        const char* name;
        QString text;
        bool forwarded;
        QString logFragment;  // a part of an expected line, or empty
    };
    // The lengths are those of the texts: [1,2,3] has 7 characters and the broken text has 9 + 11
    // = 20. The broken text is listed twice because the byte position between the two checked
    // fragments is left open.
    const std::vector<Case> cases = {
        {"typed frame", R"({"type":"presence","payload":{"status":"online"}})", true,
         QStringLiteral("WebSocketClient: received type=presence")},
        {"frame without type", R"({"payload":{"a":1}})", true, QStringLiteral("WebSocketClient: received type=null")},
        {"error frame", R"({"type":"error","payload":{"message":"boom"}})", true, QString()},
        {"json array", R"([1,2,3])", false,
         QStringLiteral("WebSocketClient: json decode failed: not a JSON object (length=7)")},
        {"broken json", R"({"type":"secret-text)", false,
         QStringLiteral("WebSocketClient: json decode failed: syntax error at byte ")},
        {"broken json length", R"({"type":"secret-text)", false, QStringLiteral(" (length=20)")},
        {"non-text type", R"({"type":5})", false, QStringLiteral("WebSocketClient: received type=(number)")},
        {"late auth_ok", R"({"type":"auth_ok","payload":{"token":"t2","username":"alice"}})", false, QString()},
        {"pong", QStringLiteral("pong"), false, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        frames->clear();
        // The sentinel follows the text on the same connection, and frames are handled in order.
        // Once it is forwarded, the fate of the text before it is settled, so a dropped text needs
        // no waiting period to prove.
        server.sendTextToUser(kAlice, c.text);
        server.sendToUser(kAlice, TestServer::makeFrame(QStringLiteral("sentinel")));
        ASSERT_TRUE(waitForwarded(QStringLiteral("sentinel")));
        const QList<Json> got = forwarded();
        // Two means the text and the sentinel; one means that the sentinel came through alone.
        EXPECT_EQ(got.size(), c.forwarded ? 2 : 1);
        if (c.forwarded) {
            // Dumping the forwarded frame gives back the received text, so the client neither
            // adds, removes nor reorders keys on the way.
            EXPECT_EQ(json::fromStd(json::dump(got[0])), c.text);
        }
        if (!c.logFragment.isEmpty()) {
            EXPECT_TRUE(log.anyContains(c.logFragment)) << log.lines().join('\n').toStdString();
        }
        // A decode failure may name the position and the length of a text but must not quote its
        // content.
        EXPECT_FALSE(log.anyContains(QStringLiteral("secret-text")));
        EXPECT_EQ(client->state(), ConnectionState::authenticated);
    }
    // Set by the "error frame" case and still there after the later ones, so neither an ordinary
    // frame nor a decode failure clears it.
    EXPECT_EQ(client->lastError(), QStringLiteral("boom"));
}

namespace {
// {"type":"deep","payload":{"v":[[...[]...]]}} nesting `depth` levels in all.
QString deepFrame(int depth) {
    // The outer object and the payload object take two levels and the lists take the rest: a depth
    // of 5 gives "v":[[[]]].
    const int lists = depth - 2;
    return QStringLiteral(R"({"type":"deep","payload":{"v":)") + QString(lists, QLatin1Char('[')) +
           QString(lists, QLatin1Char(']')) + QStringLiteral("}}");
}

// {"type":"big","payload":{"pad":"<fill>"}} of exactly `bytes` UTF-8 bytes; `fill` is one
// character of one or two UTF-8 bytes.
QString frameOfSize(qsizetype bytes, QChar fill) {
    const QString head = QStringLiteral(R"({"type":"big","payload":{"pad":")");
    const QString tail = QStringLiteral(R"("}})");
    // Counts bytes, not characters, and tops up with a single "x" when the fill does not divide
    // the room. For 4096 bytes of "ä", the head takes 32 and the tail 3, leaving 4061: 2030 times
    // "ä" and one "x". The head and tail are ASCII, so their size() is their byte count.
    const qsizetype fillBytes = QString(fill).toUtf8().size();
    const qsizetype room = bytes - head.size() - tail.size();
    QString text = head + QString(room / fillBytes, fill) + QString(room % fillBytes, QLatin1Char('x')) + tail;
    return text;
}
}  // namespace

TEST_F(WebSocketClientTest, FramesNestedBeyondTheBoundAreDroppedAndTheConnectionStays) {
    auto client = loggedIn(options());
    struct Case {
        int depth;
        bool forwarded;
    };
    // 100,000 levels: far beyond what a recursive walk survives.
    const Case cases[] = {{json::kMaxDepth - 1, true}, {json::kMaxDepth, true}, {json::kMaxDepth + 1, false},
                          {100000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        LogCapture log;
        frames->clear();
        const QString text = deepFrame(c.depth);
        server.sendTextToUser(kAlice, text);
        server.sendToUser(kAlice, TestServer::makeFrame(QStringLiteral("sentinel")));
        ASSERT_TRUE(waitForwarded(QStringLiteral("sentinel")));
        EXPECT_EQ(forwarded().size(), c.forwarded ? 2 : 1);
        // The log line gives the type and size of the dropped frame. The text is pure ASCII, so
        // size() is the same number in characters and in bytes.
        const QString dropped = QStringLiteral("WebSocketClient: frame dropped: nested deeper than %1 (type=deep, size=%2)")
                                    .arg(json::kMaxDepth)
                                    .arg(text.size());
        // Covers both directions: a dropped frame has to log the line, and a forwarded one must
        // not.
        EXPECT_EQ(log.contains(dropped), !c.forwarded) << log.lines().join('\n').toStdString();
        EXPECT_EQ(client->state(), ConnectionState::authenticated);
    }
    // Unlike an oversized frame, a frame that is too deep costs the client just that frame. One
    // connection and no state after the login's three show that it did not reconnect in between.
    EXPECT_EQ(server.connectionCount(kAlice), 1);
    EXPECT_EQ(stateList().size(), 3);  // connecting, authenticating, authenticated: never lost
}

TEST_F(WebSocketClientTest, FramesOverTheSizeLimitAreRefusedAsTheyArriveTheConnectionComesBackAndNothingIsLost) {
    WebSocketClientOptions o = options();
    o.maxIncomingMessageBytes = 4096;
    auto client = loggedIn(o);
    struct Case {
        qsizetype bytes;
        QChar fill;
        bool forwarded;
    };
    // The limit counts the UTF-8 bytes that arrive: "ä" takes two.
    const Case cases[] = {{4095, QLatin1Char('x'), true}, {4096, QLatin1Char('x'), true},
                          {4097, QLatin1Char('x'), false}, {4096, QChar(0x00E4), true},
                          {4097, QChar(0x00E4), false},    {12000, QChar(0x00E4), false},
                          {16385, QLatin1Char('x'), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        LogCapture log;
        frames->clear();
        // Taken before the frame is sent, because the wait below needs to tell a new login from
        // the current one.
        const qsizetype statesBefore = stateList().size();
        const QString text = frameOfSize(c.bytes, c.fill);
        ASSERT_EQ(text.toUtf8().size(), c.bytes);
        // Sent ahead of the large frame to show that closing the channel does not discard what had
        // already arrived.
        server.sendToUser(kAlice, TestServer::makeFrame(QStringLiteral("before")));
        server.sendTextToUser(kAlice, text);
        if (c.forwarded) {
            server.sendToUser(kAlice, TestServer::makeFrame(QStringLiteral("sentinel")));
            ASSERT_TRUE(waitForwarded(QStringLiteral("sentinel")));
            // "before", the large frame and the sentinel.
            EXPECT_EQ(forwarded().size(), 3);
            EXPECT_EQ(client->state(), ConnectionState::authenticated);
            continue;
        }
        // Refused from its header on: the channel closes and the client logs in again.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            // The last state is authenticated already before the channel closes, so that test
            // alone would pass at once. Requiring at least two new states makes the wait last
            // until the client has really gone and come back.
            return stateList().size() > statesBefore + 1 && stateList().last() == ConnectionState::authenticated;
        }, 15000));
        EXPECT_TRUE(log.contains(QStringLiteral("WebSocketClient: frame dropped: too large (over 4096 bytes, channel closed)")))
            << log.lines().join('\n').toStdString();
        // The "x" padding stands for message content, which must not be quoted when a frame is
        // refused.
        EXPECT_FALSE(log.anyContains(QStringLiteral("xxxx")));
        // The frame before it arrived; the oversized one did not; what follows arrives again.
        ASSERT_FALSE(forwarded().isEmpty());
        EXPECT_EQ(json::string(forwarded().front(), "type"), QStringLiteral("before"));
        // Just "before" so far. The new login adds nothing to the record, because auth_ok is not
        // forwarded.
        EXPECT_EQ(forwarded().size(), 1);
        server.sendToUser(kAlice, TestServer::makeFrame(QStringLiteral("sentinel")));
        ASSERT_TRUE(waitForwarded(QStringLiteral("sentinel")));
        EXPECT_EQ(forwarded().size(), 2);
        // The refused connection has to be gone at the server as well, not left beside the new
        // one.
        EXPECT_EQ(server.connectionCount(kAlice), 1);
    }
}

TEST_F(WebSocketClientTest, AMessageBeyondWhatTheTransportReadsEndsTheChannelAndTheClientReconnects) {
    WebSocketClientOptions o = options();
    o.maxIncomingMessageBytes = 1024;
    auto client = loggedIn(o);
    // 4 * 1024 + 1 = 4097 bytes, one more than four times the limit set above. The test asks for a
    // reconnect and leaves open which log line goes with it.
    server.sendTextToUser(kAlice, frameOfSize(4 * 1024 + 1, QLatin1Char('x')));
    // The login accounts for three states, so six means a loss and a new attempt under way.
    // Without this step the next wait could pass on the old connection's authenticated state.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stateList().size() >= 6; }, 15000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return client->state() == ConnectionState::authenticated; }, 15000));
    EXPECT_TRUE(frames->isEmpty());
    server.sendToUser(kAlice, TestServer::makeFrame(QStringLiteral("sentinel")));
    EXPECT_TRUE(waitForwarded(QStringLiteral("sentinel")));
}

TEST_F(WebSocketClientTest, ServerPingIsAnsweredNotLoggedNotForwarded) {
    auto client = loggedIn(options());
    LogCapture log;
    frames->clear();
    // Clears what the login left behind, so that the "pong" found below is the answer to this
    // ping.
    server.clearReceived();
    server.sendTextToUser(kAlice, QStringLiteral("ping"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.receivedTexts().contains(QStringLiteral("pong")); }, 15000));
    EXPECT_TRUE(forwarded().isEmpty());
    // The capture started after the login, so it has to stay entirely empty; a single line about
    // the heartbeat would fail here.
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
}

// ---- Heartbeat -------------------------------------------------------------------------------

TEST_F(WebSocketClientTest, AnsweredPingsKeepTheLinkAndSilenceDropsIt) {
    WebSocketClientOptions o = options();
    // The pong time-out leaves room for a late answer on a machine whose every core is busy.
    o.pingInterval = 50ms;
    // With a wait of one hour the client stays disconnected after the loss, so the state can be
    // observed without racing a reconnect.
    o.pongCheckInterval = 50ms;
    o.pongTimeout = 1s;
    o.reconnectWaits = {1h};
    LogCapture log;
    auto client = loggedIn(o);
    // Answered: many pings pass well beyond the pong time-out without a loss.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.receivedTexts().count(QStringLiteral("ping")) >= 30; }, 60000));
    // Thirty pings at 50 ms take about 1.5 s, longer than the 1 s pong time-out, so a client that
    // ignored the answers would have dropped the link by now.
    EXPECT_EQ(client->state(), ConnectionState::authenticated);
    EXPECT_FALSE(log.anyContains(QStringLiteral("Connection lost")));

    // The server stays connected and merely stops answering. Nothing closes the socket from
    // outside, so the loss has to come from the client's own check.
    server.setAnswerPing(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return client->state() == ConnectionState::disconnected; }, 60000));
    EXPECT_TRUE(log.contains(QStringLiteral("[WSClient] Connection lost: pong timeout")));
    EXPECT_TRUE(log.contains(QStringLiteral("[WSClient] Reconnect attempt 1 in 3600s")));
    // Going to disconnected is not enough; the client has to close the silent channel too, which
    // the server sees as its connection count falling to zero.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.connectionCount() == 0; }, 15000));
}

// ---- Reconnect -------------------------------------------------------------------------------

TEST_F(WebSocketClientTest, ReconnectWaitsGrowAndStayAtTheLast) {
    // Default options, and nothing connects. The argument counts from zero: 0 gives 1 s, 4 gives
    // 16 s, and from there on the last wait repeats.
    WebSocketClient client;  // the product's waits
    const QList<int> seconds = {1, 2, 4, 8, 16, 16, 16};
    for (int i = 0; i < seconds.size(); ++i) {
        EXPECT_EQ(client.reconnectWait(i), std::chrono::seconds(seconds[i])) << i;
    }
}

TEST_F(WebSocketClientTest, ReconnectsUntilTheServerAcceptsAgainThenStartsOver) {
    LogCapture log;
    auto client = loggedIn(options());
    // Refusing has to start before the drop, or the first reconnect, due after 10 ms, could
    // succeed.
    ASSERT_TRUE(server.setRefuseConnections(true));
    server.dropAll();
    // Failed reconnects end in `error`; the client keeps trying with growing waits.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.anyContains(QStringLiteral("[WSClient] Reconnect attempt 6 in ")); }, 15000))
        << log.lines().join('\n').toStdString();
    // Counted once although several attempts failed: a failed reconnect is not reported as another
    // loss.
    EXPECT_EQ(countLines(log, QStringLiteral("[WSClient] Connection lost: ")), 1);
    EXPECT_TRUE(log.anyContains(QStringLiteral("[WSClient] Reconnect failed (auth=false, err=Connection error: ")));
    EXPECT_TRUE(log.contains(QStringLiteral("[WSClient] Attempting reconnect to 127.0.0.1:%1 as alice").arg(server.port())));
    // The waits of 10 to 160 ms are all shown as 0 whole seconds. Attempts 1 to 5 use the five
    // waits in turn and attempt 6 repeats the last. Each number appears once, so no attempt was
    // scheduled twice.
    for (int n = 1; n <= 6; ++n) {
        EXPECT_EQ(countLines(log, QStringLiteral("[WSClient] Reconnect attempt %1 in 0s").arg(n)), 1) << n;
    }

    ASSERT_TRUE(server.setRefuseConnections(false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains(QStringLiteral("[WSClient] Reconnected successfully")); }, 15000));
    EXPECT_EQ(client->state(), ConnectionState::authenticated);
    // The counter returns to zero on success, which is what lets the next loss begin with the
    // shortest wait.
    EXPECT_EQ(client->reconnectAttempts(), 0);

    // The next loss starts the schedule again at the first wait.
    log.clear();
    // The log was cleared just before, otherwise the success line of the first recovery would end
    // the next wait at once.
    server.dropAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.anyContains(QStringLiteral("[WSClient] Reconnected successfully")); }, 15000));
    EXPECT_TRUE(log.contains(QStringLiteral("[WSClient] Reconnect attempt 1 in 0s")));
    // States after a reconnect run through connecting and authenticating again.
    const QList<ConnectionState> s = stateList();
    // Looks at the last four states only, because the number of failed attempts recorded before
    // them is not fixed.
    EXPECT_EQ(s.mid(s.size() - 4), (QList<ConnectionState>{ConnectionState::disconnected, ConnectionState::connecting,
                                                            ConnectionState::authenticating,
                                                            ConnectionState::authenticated}));
}

TEST_F(WebSocketClientTest, ReconnectAfterAuthTimeoutAndWrongPasswordKeepsTrying) {
    WebSocketClientOptions o = options();
    // Long enough for a TLS handshake and the answer on a machine whose every core is busy:
    // the attempt after the server answers again must not time out itself.
    o.authTimeout = 2s;
    LogCapture log;
    auto client = loggedIn(o);
    // Switched off before the drop, so the reconnects open a connection and send "auth" but get no
    // answer, which is a different failure from a refused connection.
    server.setAnswerAuth(false);
    server.dropAll();
    // Attempt 3 is scheduled after attempts 1 and 2 have each run into the 2 s time-out, so one
    // time-out is shown not to end the retries.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.anyContains(QStringLiteral("[WSClient] Reconnect attempt 3 in ")); }, 60000));
    EXPECT_TRUE(log.contains(QStringLiteral("[WSClient] Reconnect failed (auth=false, err=Authentication timeout)")));
    server.setAnswerAuth(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return client->state() == ConnectionState::authenticated; }, 60000));
}

TEST_F(WebSocketClientTest, NoReconnectAfterDisconnectOrSessionTerminated) {
    struct Case {
        const char* name;
        std::function<void(WebSocketClient&)> end;
        QString lastError;
    };
    // Covers an end chosen by the user and one ordered by the server, with and without a reason. A
    // null lastError marks the case that does not check the error or the forwarded frame.
    const std::vector<Case> cases = {
        {"disconnect", [](WebSocketClient& c) { c.disconnect(); }, QString()},
        {"session_terminated with reason",
         [this](WebSocketClient&) { server.terminateSession(kAlice, QStringLiteral("Anderes Gerät")); },
         QStringLiteral("Anderes Gerät")},
        {"session_terminated without reason", [this](WebSocketClient&) { server.terminateSession(kAlice); },
         QStringLiteral("Sitzung wurde beendet")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        auto client = loggedIn(options());
        // The server is shared by all cases, so its login count is compared with the value from
        // just before the end and not with a fixed number.
        const int attemptsBefore = server.authAttempts();
        c.end(*client);
        ASSERT_TRUE(QTest::qWaitFor([&] { return client->state() == ConnectionState::disconnected; }, 15000));
        // Adds a drop at the server after the client has already ended, an event that must not
        // start the reconnect schedule either.
        server.dropAll();
        // Several reconnect waits pass: nothing reaches the server.
        (void)QTest::qWaitFor([] { return false; }, 300);
        // The condition above is constantly false, so the event loop ran for the full 300 ms. The
        // first four waits sum to 10 + 20 + 40 + 80 = 150 ms, time enough for a reconnect to show
        // up in this count.
        EXPECT_EQ(server.authAttempts(), attemptsBefore);
        EXPECT_EQ(client->state(), ConnectionState::disconnected);
        EXPECT_FALSE(log.anyContains(QStringLiteral("[WSClient] Reconnect attempt")));
        if (!c.lastError.isNull()) {
            EXPECT_EQ(client->lastError(), c.lastError);
            ASSERT_FALSE(forwarded().isEmpty());
            // The frame that ends the session is still passed on, so listeners can react to it as
            // well as to the state.
            EXPECT_EQ(json::string(forwarded().last(), "type"), QStringLiteral("session_terminated"));
        }
        client->requestDrafts();
        // An absence can only be shown by waiting, so this spends its 50 ms in each successful
        // run.
        EXPECT_FALSE(server.waitForFrame(kAlice, QStringLiteral("drafts"), 50));
    }
}

// ---- Sending ---------------------------------------------------------------------------------

TEST_F(WebSocketClientTest, NothingIsSentUnlessAuthenticated) {
    // Calls the senders one after another, so that each non-authenticated state below is tried
    // with the same set. A new sender belongs in this list to be covered.
    const auto sendEverything = [](WebSocketClient& c) {
        c.sendPresence(QStringLiteral("online"));
        c.setPresenceShared(true);
        c.sendTyping(QStringLiteral("bob"));
        c.sendReadReceipt(QStringLiteral("bob"), {QStringLiteral("1")});
        c.sendConversationRead(QStringLiteral("bob"));
        c.requestConversationReads();
        c.requestConversations();
        c.loadHistory(QStringLiteral("bob"));
        c.requestMessagesSince(QStringLiteral("1970-01-01T00:00:00.000Z"));
        c.requestDrafts();
        c.putDraft(QStringLiteral("bob"), QString(), QDateTime::currentDateTimeUtc());
        c.sendKnock(QStringLiteral("bob"));
        c.sendCallInvite({QStringLiteral("bob"), QStringLiteral("c1"), false, QString()});
        c.sendCallOffer({QStringLiteral("bob"), QStringLiteral("c1"), Json::object()});
        c.sendCallAnswer({QStringLiteral("bob"), QStringLiteral("c1"), Json::object()});
        c.sendCallIceCandidate({QStringLiteral("bob"), QStringLiteral("c1"), Json::object()});
        c.sendCallTerminate({QStringLiteral("bob"), QStringLiteral("c1"), QStringLiteral("ended")});
        c.sendRaw(Json{{"type", "delete_message"}, {"payload", Json::object()}});
    };
    LogCapture log;
    auto client = makeClient(options());
    sendEverything(*client);  // disconnected
    // Most of these calls are not checked for a log line. The call invite is, and its line has to
    // name the state that held it back.
    EXPECT_TRUE(log.contains(QStringLiteral("[WSClient] sendCallInvite FAILED: state=ConnectionState.disconnected (not authenticated)")));

    server.setAnswerAuth(false);
    // The unanswered login keeps the client in authenticating: the socket is open and could carry
    // frames, so only the state check holds them back.
    auto pending = client->connect(kAlice, kPassword);
    ASSERT_TRUE(server.waitForFrame(kAlice, QStringLiteral("auth")));
    ASSERT_EQ(client->state(), ConnectionState::authenticating);
    sendEverything(*client);
    EXPECT_TRUE(log.contains(QStringLiteral("[WSClient] sendCallInvite FAILED: state=ConnectionState.authenticating (not authenticated)")));
    client->disconnect();
    // disconnect() has to complete the pending attempt with false; otherwise this wait would not
    // return.
    EXPECT_FALSE(QCoro::waitFor(std::move(pending)));
    sendEverything(*client);

    server.setAnswerAuth(true);
    auto other = makeClient(options());
    // A rejected login leaves this second client in the error state, the last of the states tried.
    EXPECT_FALSE(QCoro::waitFor(other->connect(kAlice, QStringLiteral("wrong"))));
    ASSERT_EQ(other->state(), ConnectionState::error);
    sendEverything(*other);

    // Only the "auth" frames reached the server.
    (void)QTest::qWaitFor([] { return false; }, 100);
    // Frames from both clients are recorded under the same account, so one loop covers them all.
    // The 100 ms before it give a wrongly sent frame time to arrive.
    for (const Json& f : server.receivedFrames(kAlice)) {
        EXPECT_EQ(json::string(f, "type"), QStringLiteral("auth"));
    }
}

TEST_F(WebSocketClientTest, SendRawKeepsAGivenIdStampsTimeAndAddsTheToken) {
    auto client = loggedIn(options());
    const std::string token = json::toStd(*client->token());

    // Starts with an id, an old time and an outdated token, so each rule for an existing value
    // shows: the id stays, the other two are replaced.
    Json frame = {{"type", "delete_message"},
                  {"payload", {{"messageId", "m1"}, {"token", "stale"}}},
                  {"id", "my-id"},
                  {"timestamp", "2000-01-01T00:00:00.000Z"}};
    client->sendRaw(frame);
    auto got = server.waitForFrame(kAlice, QStringLiteral("delete_message"));
    ASSERT_TRUE(got);
    // The received frame equals the local one including the new time and token, which can hold
    // only if sendRaw wrote them into this object.
    EXPECT_EQ(*got, frame) << "the caller's map is changed in place";
    EXPECT_EQ((*got)["id"], "my-id");
    EXPECT_NE((*got)["timestamp"], "2000-01-01T00:00:00.000Z");
    // The new token takes the place of "stale", so the payload has one token entry and its key
    // order is unchanged.
    EXPECT_EQ(json::dump((*got)["payload"]), R"({"messageId":"m1","token":")" + token + R"("})");

    // Without an id a UUID is appended after the caller's keys; a non-object payload gets no token.
    client->sendRaw(Json{{"type", "recall_message"}, {"payload", "plain"}});
    got = server.waitForFrame(kAlice, QStringLiteral("recall_message"));
    ASSERT_TRUE(got);
    std::vector<std::string> keys;
    for (auto it = got->begin(); it != got->end(); ++it) {
        keys.push_back(it.key());
    }
    // The caller gave type and payload, so id and timestamp follow behind them.
    EXPECT_EQ(keys, (std::vector<std::string>{"type", "payload", "id", "timestamp"}));
    EXPECT_EQ((*got)["payload"], "plain");
    // The pattern is that of a random UUID: version digit 4 at the start of the third group, and
    // 8, 9, a or b at the start of the fourth.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
                    .match(json::string(*got, "id"))
                    .hasMatch());
}

// Every sender's exact frame text, with the token in its place.
TEST_F(WebSocketClientTest, SendersBuildExactPayloads) {
    auto client = loggedIn(options());
    const std::string token = json::toStd(*client->token());
    const std::string domain = json::toStd(server.jidDomain());
    // Fills in the values known only at run time. The token is inserted with its quotes, so
    // "token":$T becomes "token":"abc" for a token abc. Each search restarts at the beginning, so
    // a token that itself contained $T would keep the loop going for ever.
    const auto T = [&](std::string text) {
        for (std::size_t at = text.find("$T"); at != std::string::npos; at = text.find("$T")) {
            text.replace(at, 2, "\"" + token + "\"");
        }
        for (std::size_t at = text.find("$D"); at != std::string::npos; at = text.find("$D")) {
            text.replace(at, 2, domain);
        }
        return text;
    };
    struct Case {
        const char* type;
        std::function<void(WebSocketClient&)> send;
        std::string payload;  // $T: the token, $D: the JID domain
    };
    // A time one hour ahead of UTC: 23:13:20.123 local is 22:13:20.123Z. The expected text fails
    // if a sender writes the local clock time, and the 123 shows that milliseconds are kept.
    const QDateTime updated = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, QTimeZone(3600));
    // The addresses show two forms. Typing, receipts and history send a full one: "Bob/Laptop"
    // becomes bob@$D, lower-cased, without the resource and with the domain added. Reads, drafts
    // and knocks send the bare user. A call reason is trimmed, " hi " to "hi", and left out when
    // nothing remains. Key order counts too, so "token" comes first in some payloads and last in
    // others.
    const std::vector<Case> cases = {
        {"presence", [](auto& c) { c.sendPresence(QStringLiteral("online")); }, R"({"status":"online","token":$T})"},
        {"presence_scope", [](auto& c) { c.setPresenceShared(false); }, R"({"shared":false,"token":$T})"},
        {"presence_scope", [](auto& c) { c.setPresenceShared(); }, R"({"token":$T})"},
        {"typing", [](auto& c) { c.sendTyping(QStringLiteral("Bob/Laptop")); }, R"({"to":"bob@$D","typing":true,"token":$T})"},
        {"read_receipt", [](auto& c) { c.sendReadReceipt(QStringLiteral("bob"), {QStringLiteral("m1")}); },
         R"({"to":"bob@$D","messageIds":["m1"],"token":$T})"},
        {"read_receipt", [](auto& c) { c.sendReadReceipt(QStringLiteral("Bob@Other.org/x"), {QStringLiteral("1"), QStringLiteral("2")}); },
         R"({"to":"bob@other.org","messageIds":["1","2"],"token":$T})"},
        {"conversation_read", [](auto& c) { c.sendConversationRead(QStringLiteral("Bob@Other.org/Phone")); },
         R"({"token":$T,"contactJid":"bob"})"},
        {"conversation_reads", [](auto& c) { c.requestConversationReads(); }, R"({"token":$T})"},
        {"conversations", [](auto& c) { c.requestConversations(); }, R"({"token":$T})"},
        {"history", [](auto& c) { c.loadHistory(QStringLiteral("Bob")); }, R"({"contactJid":"bob@$D","limit":50,"token":$T})"},
        {"messages_since", [](auto& c) { c.requestMessagesSince(QStringLiteral("1970-01-01T00:00:00.000Z")); },
         R"({"token":$T,"since":"1970-01-01T00:00:00.000Z"})"},
        {"drafts", [](auto& c) { c.requestDrafts(); }, R"({"token":$T})"},
        {"draft_put", [&](auto& c) { c.putDraft(QStringLiteral("bob"), QStringLiteral("b64=="), updated); },
         R"({"peer":"bob","blob":"b64==","updatedAt":"2023-11-14T22:13:20.123Z","token":$T})"},
        {"draft_put", [&](auto& c) { c.putDraft(QStringLiteral("bob"), QString(), updated); },
         R"({"peer":"bob","blob":"","updatedAt":"2023-11-14T22:13:20.123Z","token":$T})"},
        {"knock", [](auto& c) { c.sendKnock(QStringLiteral("bob@example.org")); }, R"({"to":"bob","token":$T})"},
        {"call_invite", [](auto& c) { c.sendCallInvite({.to = QStringLiteral("bob"), .callId = QStringLiteral("c1"), .isVideo = true, .reason = QStringLiteral(" hi ")}); },
         R"({"to":"bob","callId":"c1","isVideo":true,"callType":"1to1","reason":"hi","token":$T})"},
        {"call_invite", [](auto& c) { c.sendCallInvite({.to = QStringLiteral("bob"), .callId = QStringLiteral("c2"), .isVideo = false, .reason = QStringLiteral("   ")}); },
         R"({"to":"bob","callId":"c2","isVideo":false,"callType":"1to1","token":$T})"},
        {"call_offer", [](auto& c) { c.sendCallOffer({QStringLiteral("bob"), QStringLiteral("c1"), Json{{"sdp", "v=0"}, {"type", "offer"}}}); },
         R"({"to":"bob","callId":"c1","sdp":{"sdp":"v=0","type":"offer"},"token":$T})"},
        {"call_answer", [](auto& c) { c.sendCallAnswer({QStringLiteral("bob"), QStringLiteral("c1"), Json{{"sdp", "v=0"}, {"type", "answer"}}}); },
         R"({"to":"bob","callId":"c1","sdp":{"sdp":"v=0","type":"answer"},"token":$T})"},
        {"call_ice_candidate",
         [](auto& c) { c.sendCallIceCandidate({QStringLiteral("bob"), QStringLiteral("c1"), Json{{"candidate", "candidate:1"}, {"sdpMid", "0"}, {"sdpMLineIndex", 0}}}); },
         R"({"to":"bob","callId":"c1","candidate":{"candidate":"candidate:1","sdpMid":"0","sdpMLineIndex":0},"token":$T})"},
        {"call_terminate", [](auto& c) { c.sendCallTerminate({QStringLiteral("bob"), QStringLiteral("c1"), QStringLiteral("declined")}); },
         R"({"to":"bob","callId":"c1","reason":"declined","token":$T})"},
    };
    // Frames addressed to another user are relayed by the server; only what arrived matters here.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        c.send(*client);
        // Several types occur twice in the table, so each wait has to yield the next unread frame
        // of its type and not the first one again. The two drafts requests below depend on the
        // same thing.
        auto got = server.waitForFrame(kAlice, QString::fromUtf8(c.type));
        ASSERT_TRUE(got);
        EXPECT_EQ(json::dump((*got)["payload"]), T(c.payload));
    }
    // An empty receipt list sends nothing; two frames never share an id.
    client->sendReadReceipt(QStringLiteral("bob"), {});
    // Also serves as a marker: these frames follow the empty receipt call on the same connection,
    // so once they have arrived, a receipt sent by that call would have arrived too.
    client->requestDrafts();
    client->requestDrafts();
    auto a = server.waitForFrame(kAlice, QStringLiteral("drafts"));
    auto b = server.waitForFrame(kAlice, QStringLiteral("drafts"));
    ASSERT_TRUE(a && b);
    EXPECT_NE((*a)["id"], (*b)["id"]);
    std::vector<std::string> keys;
    for (auto it = a->begin(); it != a->end(); ++it) {
        keys.push_back(it.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"type", "payload", "id", "timestamp"}));
    // Requires exactly three digits of milliseconds and a closing Z, the same form as the
    // "updatedAt" values above.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"))
                    .match(json::string(*a, "timestamp"))
                    .hasMatch());
    // Both come from the table; the call with an empty list would have made it three.
    EXPECT_EQ(server.receivedFrames(kAlice, QStringLiteral("read_receipt")).size(), 2);
}

}  // namespace
