// The WebSocket bridge, the device identity, the session service and the app's encryption
// services against the loopback TLS test server, with short waits.
#include <QRegularExpression>
#include <QSignalSpy>
#include <QUuid>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <qcoro/qcorotimer.h>
#include <stdexcept>

#include "desktop/platform/fixed_app_directories.h"
#include "desktop/platform/memory_keychain.h"
#include "desktop/platform/memory_preferences_store.h"
#include "desktop/services/device_identity.h"
#include "desktop/services/encryption_service.h"
#include "desktop/services/pre_key_service.h"
#include "desktop/services/secure_storage_service.h"
#include "desktop/services/session_service.h"
#include "desktop/services/websocket_bridge_service.h"
#include "shared/models/jid.h"
#include "signal_protocol/crypto/base64.h"
#include "support/log_capture.h"
#include "support/task_wait.h"
#include "support/test_key_server.h"
#include "support/test_server.h"
#include "support/wait_until.h"

using namespace std::chrono_literals;
using namespace brenvoly;
using brenvoly::testing::TestKeyServer;
using brenvoly::testing::TestServer;
using brenvoly::testing::waitTask;
using brenvoly::testing::waitUntil;

namespace {

const QString kAlicePassword = QStringLiteral("alice pw 1");
const QString kBobPassword = QStringLiteral("bob pw 2");

// Lists the keys in iteration order. The expected lists below are not alphabetical ("type" comes
// before "payload" and "id"), so comparing with them also pins the order in which a frame's fields
// were written.
std::vector<std::string> keysOf(const Json& obj) {
    std::vector<std::string> keys;
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        keys.push_back(it.key());
    }
    return keys;
}

// Shared ground for the bridge and session tests: one server with two accounts, one device
// identity, and two lists that collect what a bridge publishes. The key server refers to the
// server and the identity to the preferences, so each is declared after what it uses. Tests create
// their bridges as locals, which end before the lists their handlers write to.
class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a
        // server that is not listening.
        ASSERT_TRUE(server.listen());
        server.addAccount("alice", kAlicePassword);
        server.addAccount("bob", kBobPassword);
        server.setJidDomain("brenvoly.de");
    }

    // Ping, pong and reconnect timers are set to an hour, far beyond a test's run time, so neither
    // a keepalive nor a retry adds frames or states that the test did not cause. The two answer
    // waits are cut to 400 ms because a bundle fetch spends its whole wait even when the answer
    // comes at once.
    WebSocketBridgeOptions options(std::chrono::milliseconds authTimeout = 3s) const {
        WebSocketBridgeOptions o;
        o.client.host = server.host();
        o.client.port = server.port();
        o.client.tls = server.clientTlsConfiguration();
        o.client.authTimeout = authTimeout;
        o.client.pingInterval = 1h;
        o.client.pongCheckInterval = 1h;
        o.client.pongTimeout = 1h;
        o.client.reconnectWaits = {1h};
        o.bundleWait = 400ms;
        o.backupWait = 400ms;
        return o;
    }

    // The handlers are attached before the bridge is handed out, so the `connecting` state of the
    // first login is recorded as well. They have no context object and end together with the
    // bridge that sends the signals.
    std::unique_ptr<WebSocketBridgeService> makeBridge(DeviceIdentity& identity, std::chrono::milliseconds auth = 3s) {
        auto bridge = std::make_unique<WebSocketBridgeService>(identity, options(auth));
        QObject::connect(bridge.get(), &WebSocketBridgeService::connectionStateStream,
                         [this](ConnectionState s) { states.push_back(s); });
        QObject::connect(bridge.get(), &WebSocketBridgeService::messageStream,
                         [this](const Json& f) { frames.push_back(f); });
        return bridge;
    }

    TestServer server;
    TestKeyServer keyServer{server};
    MemoryPreferencesStore prefs;
    DeviceIdentity identity{prefs};
    std::vector<ConnectionState> states;
    std::vector<Json> frames;
};

// ---- Device identity ------------------------------------------------------------------------

TEST(DeviceIdentityTest, IdIsGeneratedOnceStoredAndAdopted) {
    MemoryPreferencesStore prefs;
    prefs.setString(DeviceIdentity::kPreferenceKey, "");  // an empty stored id counts as missing
    DeviceIdentity identity(prefs);
    const QString id = identity.get();
    // The prefix is followed by exactly 32 lower-case hex digits, which makes 38 characters.
    EXPECT_TRUE(QRegularExpression("^macos-[0-9a-f]{32}$").match(id).hasMatch()) << id.toStdString();
    EXPECT_EQ(prefs.getString(DeviceIdentity::kPreferenceKey), id);
    EXPECT_EQ(identity.get(), id);
    EXPECT_EQ(DeviceIdentity(prefs).get(), id);  // the next run reads it back
    // A newly generated id differs, so the equal ids above come from the store and not from a
    // generator that repeats itself.
    EXPECT_NE(DeviceIdentity::generateId(), id);

    // Adopting an empty id is ignored, so a login in which the server confirms none keeps the
    // present id.
    identity.adopt("");
    EXPECT_EQ(identity.get(), id);
    // An adopted id is taken as it comes: this one does not match the pattern checked above.
    identity.adopt("macos-confirmed");
    EXPECT_EQ(identity.get(), "macos-confirmed");
    EXPECT_EQ(prefs.getString(DeviceIdentity::kPreferenceKey), QString("macos-confirmed"));
    EXPECT_FALSE(DeviceIdentity::name().isEmpty());
}

TEST(DeviceIdentityTest, UnusableStoreStillGivesOneIdForTheRun) {
    MemoryPreferencesStore prefs;
    // With neither reads nor writes working, the id has to be held in memory; otherwise the second
    // `get` would produce a different one.
    prefs.setFailing(true);
    DeviceIdentity identity(prefs);
    const QString id = identity.get();
    EXPECT_TRUE(id.startsWith("macos-"));
    EXPECT_EQ(identity.get(), id);
    identity.adopt("macos-other");  // the write fails; the id is used anyway
    EXPECT_EQ(identity.get(), "macos-other");
}

// ---- Bridge ---------------------------------------------------------------------------------

TEST_F(BridgeTest, DisconnectWithoutClientPublishesOnce) {
    auto bridge = makeBridge(identity);
    // The state was already `disconnected`, yet it is published, so a listener gets an answer to
    // the call even when nothing was open.
    bridge->disconnect();
    EXPECT_EQ(states, std::vector<ConnectionState>{ConnectionState::disconnected});
    EXPECT_EQ(bridge->client(), nullptr);
    EXPECT_FALSE(bridge->token());
    // Forwarders and frame builders do nothing without a client.
    bridge->sendPresence("online");
    bridge->sendEncryptedMessage("bob@brenvoly.de", "AA==", "1");
    EXPECT_EQ(waitTask(bridge->fetchPreKeyBundle("bob")), std::nullopt);
    EXPECT_TRUE(waitTask(bridge->fetchHistoryBackup(std::nullopt)).isEmpty());
}

TEST_F(BridgeTest, ConnectPresentsTheDeviceAndRepublishesTheClient) {
    auto bridge = makeBridge(identity);
    ASSERT_TRUE(waitTask(bridge->connect("alice", kAlicePassword)));
    EXPECT_EQ(bridge->connectionState(), ConnectionState::authenticated);
    EXPECT_EQ(states, (std::vector<ConnectionState>{ConnectionState::connecting, ConnectionState::authenticating,
                                                    ConnectionState::authenticated}));
    ASSERT_TRUE(bridge->token());
    // Held by value, because `p` below refers into this frame.
    const Json auth = server.receivedFrames("alice", "auth").last();
    const Json& p = auth["payload"];
    EXPECT_EQ(p["deviceId"], json::toStd(identity.get()));
    EXPECT_EQ(p["deviceName"], json::toStd(DeviceIdentity::name()));
    EXPECT_EQ(p["platform"], "macos");

    // A made-up type shows that forwarding does not depend on the bridge knowing the frame. The
    // wait that follows relies on the login having left `frames` empty.
    server.sendToUser("alice", TestServer::makeFrame("custom_event", Json{{"n", 1}}));
    ASSERT_TRUE(waitUntil([&] { return !frames.empty(); }));
    EXPECT_EQ(frames.back()["type"], "custom_event");
}

TEST_F(BridgeTest, SecondConnectRetiresThePreviousClientSilently) {
    auto bridge = makeBridge(identity);
    quint64 firstConnection = 0;
    QObject::connect(&server, &TestServer::clientAuthenticated, [&](quint64 id, const QString&) {
        // Bob's login raises the same signal, so only the first id is kept; 0 stands for not set
        // yet.
        if (!firstConnection) firstConnection = id;
    });
    ASSERT_TRUE(waitTask(bridge->connect("alice", kAlicePassword)));
    // Kept for comparing addresses only. The next connect takes this client out of service, so the
    // pointer must not be dereferenced afterwards.
    WebSocketClient* first = bridge->client();
    ASSERT_TRUE(waitTask(bridge->connect("bob", kBobPassword)));
    EXPECT_NE(bridge->client(), first);
    // Six states and no `disconnected` between the logins: the bridge lets go of the old client
    // before its closing could be published. A listener that treats `disconnected` as a logout
    // would otherwise react in the middle of the switch.
    EXPECT_EQ(states, (std::vector<ConnectionState>{ConnectionState::connecting, ConnectionState::authenticating,
                                                    ConnectionState::authenticated, ConnectionState::connecting,
                                                    ConnectionState::authenticating, ConnectionState::authenticated}));
    // The first connection is closed; nothing of it reaches the bridge any more.
    ASSERT_TRUE(waitUntil([&] { return server.connectionCount("alice") == 0; }));
    // The late frame is aimed at the retired connection by its id, since alice has no connection
    // left to address by name. Bob's frame ends the wait and gives the loop something to check.
    server.sendToClient(firstConnection, TestServer::makeFrame("late", Json::object()));
    server.sendToUser("bob", TestServer::makeFrame("current", Json::object()));
    ASSERT_TRUE(waitUntil([&] { return !frames.empty(); }));
    for (const Json& f : frames) {
        EXPECT_NE(f["type"], "late");
    }
}

TEST_F(BridgeTest, ServerConfirmedDeviceIdIsAdoptedAndPresentedNextTime) {
    auto bridge = makeBridge(identity);
    const QString original = identity.get();
    // The server confirms another id than the one presented, and the bridge has to store it during
    // the login.
    server.setConfirmedDeviceId("macos-0123456789abcdef0123456789abcdef");
    ASSERT_TRUE(waitTask(bridge->connect("alice", kAlicePassword)));
    EXPECT_EQ(prefs.getString(DeviceIdentity::kPreferenceKey), QString("macos-0123456789abcdef0123456789abcdef"));
    // From here the server confirms no id of its own, so the one in the second "auth" can only
    // come from the device's identity.
    server.setConfirmedDeviceId({});
    ASSERT_TRUE(waitTask(bridge->connect("alice", kAlicePassword)));
    const auto auths = server.receivedFrames("alice", "auth");
    ASSERT_EQ(auths.size(), 2);
    // The first login still carries the original id, because a confirmation arrives after the
    // "auth" frame has gone out.
    EXPECT_EQ(auths[0]["payload"]["deviceId"], json::toStd(original));
    EXPECT_EQ(auths[1]["payload"]["deviceId"], "macos-0123456789abcdef0123456789abcdef");
}

TEST_F(BridgeTest, FramesBuiltByTheBridge) {
    auto bridge = makeBridge(identity);
    ASSERT_TRUE(waitTask(bridge->connect("alice", kAlicePassword)));
    const std::string token = json::toStd(*bridge->token());

    bridge->sendEncryptedMessage("bob@brenvoly.de", "AQID", "1734339000123");
    const auto message = server.waitForFrame("alice", "encrypted_message");
    ASSERT_TRUE(message);
    EXPECT_EQ(keysOf(*message), (std::vector<std::string>{"type", "payload", "id", "timestamp"}));
    // The caller's id becomes the id of the frame itself and is not repeated in the payload, whose
    // four keys are checked next.
    EXPECT_EQ((*message)["id"], "1734339000123");
    EXPECT_EQ(keysOf((*message)["payload"]),
              (std::vector<std::string>{"destinationUser", "message", "messageType", "token"}));
    EXPECT_EQ((*message)["payload"]["messageType"], "normal");
    EXPECT_EQ((*message)["payload"]["token"], token);

    bridge->uploadPreKeys("SUQ=", "U0lH", 4711, "U1BL", "U0lHTg==",
                          Json::array({Json{{"keyId", 0}, {"publicKey", "T1RL"}}}));
    const auto upload = server.waitForFrame("alice", "keys_upload");
    ASSERT_TRUE(upload);
    EXPECT_EQ(keysOf((*upload)["payload"]), (std::vector<std::string>{"token", "identityKey", "identitySigningKey",
                                                                      "signedPreKey", "oneTimePreKeys"}));
    EXPECT_EQ((*upload)["payload"]["token"], token);
    // The separate arguments for the signed key are gathered in one nested object, with the number
    // kept as a number.
    EXPECT_EQ((*upload)["payload"]["signedPreKey"],
              (Json{{"keyId", 4711}, {"publicKey", "U1BL"}, {"signature", "U0lHTg=="}}));
    // Frames without an id from the caller get a random UUID (version 4), unlike the encrypted
    // message above.
    EXPECT_TRUE(QUuid::fromString(json::fromStd((*upload)["id"].get<std::string>())).version() == QUuid::Random);

    bridge->uploadHistoryBackup(Json::array());
    bridge->uploadHistoryBackup(Json::array({Json{{"msgId", "m1"}, {"timestamp", "2026-12-16T08:00:00.000Z"}}}));
    // Both uploads use the same connection, which keeps their order. Once the second has arrived,
    // a frame for the empty list would have arrived too, so the count below is reliable.
    const auto backup = server.waitForFrame("alice", "history_backup_upload");
    ASSERT_TRUE(backup);
    EXPECT_EQ(keysOf((*backup)["payload"]), (std::vector<std::string>{"entries", "token"}));
    EXPECT_EQ(server.receivedFrames("alice", "history_backup_upload").size(), 1);  // the empty list sent nothing

    // Forwarders reach the client's senders.
    bridge->sendPresence("online");
    bridge->sendKnock("bob");
    EXPECT_TRUE(server.waitForFrame("alice", "presence"));
    EXPECT_TRUE(server.waitForFrame("alice", "knock"));
    // Called through the transport interface, as code that knows just the draft sync would do, so
    // the overrides are covered.
    DraftSyncTransport& drafts = *bridge;
    drafts.putDraft("bob", "c2VhbGVk", QDateTime::currentDateTimeUtc());
    drafts.requestDrafts();
    EXPECT_TRUE(server.waitForFrame("alice", "draft_put"));
    EXPECT_TRUE(server.waitForFrame("alice", "drafts"));
}

TEST_F(BridgeTest, BundleFetchTakesTheFirstAnswerAndEndsEmptyWithout) {
    auto bridge = makeBridge(identity);
    ASSERT_TRUE(waitTask(bridge->connect("alice", kAlicePassword)));
    // Nobody published keys for bob: the answer is a bundle without identity.
    const auto empty = waitTask(bridge->fetchPreKeyBundle("bob"));
    // The two outcomes differ for a caller: a user without keys gives a bundle that lacks
    // "identityKey", while silence gives nullopt.
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->contains("identityKey"));
    EXPECT_EQ(server.receivedFrames("alice", "keys_bundle").last()["payload"]["username"], "bob");

    // A server that answers twice: the first answer counts, the second changes nothing.
    server.onFrame("keys_bundle", [this](const brenvoly::testing::TestClient& c, const Json&) {
        server.sendToClient(c.id, TestServer::makeFrame("keys_bundle_response", Json{{"identityKey", "first"}}));
        server.sendToClient(c.id, TestServer::makeFrame("keys_bundle_response", Json{{"identityKey", "second"}}));
    });
    const auto first = waitTask(bridge->fetchPreKeyBundle("bob"));
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)["identityKey"], "first");

    // No answer at all: none after the wait.
    server.onFrame("keys_bundle", [](const brenvoly::testing::TestClient&, const Json&) {});
    EXPECT_EQ(waitTask(bridge->fetchPreKeyBundle("bob")), std::nullopt);
}

TEST_F(BridgeTest, HistoryBackupFetch) {
    auto bridge = makeBridge(identity);
    ASSERT_TRUE(waitTask(bridge->connect("alice", kAlicePassword)));
    bridge->uploadHistoryBackup(Json::array({Json{{"msgId", "old"}, {"timestamp", "2026-01-01T00:00:00.000Z"}},
                                             Json{{"msgId", "new"}, {"timestamp", "2026-12-01T00:00:00.000Z"}}}));
    ASSERT_TRUE(server.waitForFrame("alice", "history_backup_upload"));
    const auto all = waitTask(bridge->fetchHistoryBackup(std::nullopt));
    ASSERT_EQ(all.size(), 2);
    // The limit lies between the two entries: the one of January is left out and the one of
    // December comes back.
    const auto recent = waitTask(bridge->fetchHistoryBackup(QString("2026-06-01T00:00:00.000Z")));
    ASSERT_EQ(recent.size(), 1);
    EXPECT_EQ(recent[0]["msgId"], "new");
    EXPECT_EQ(server.receivedFrames("alice", "history_backup_fetch").last()["payload"]["since"],
              "2026-06-01T00:00:00.000Z");

    // An answer without entries is an empty list; a malformed one leaves the wait open.
    server.onFrame("history_backup_fetch", [this](const brenvoly::testing::TestClient& c, const Json&) {
        server.sendToClient(c.id, TestServer::makeFrame("history_backup", Json::object()));
    });
    EXPECT_TRUE(waitTask(bridge->fetchHistoryBackup(std::nullopt)).isEmpty());
    server.onFrame("history_backup_fetch", [this](const brenvoly::testing::TestClient& c, const Json&) {
        // Numbers in place of objects make the frame malformed. If it counted as the answer, the
        // list would not hold the one entry expected below, so this shows that the same request
        // goes on to accept the next frame.
        server.sendToClient(c.id, TestServer::makeFrame("history_backup", Json{{"entries", Json::array({1, 2})}}));
        server.sendToClient(c.id, TestServer::makeFrame("history_backup", Json{{"entries", Json::array({Json{{"msgId", "ok"}}})}}));
    });
    const auto afterBad = waitTask(bridge->fetchHistoryBackup(std::nullopt));
    ASSERT_EQ(afterBad.size(), 1);
    EXPECT_EQ(afterBad[0]["msgId"], "ok");
}

// ---- Session service ------------------------------------------------------------------------

class SessionTest : public BridgeTest {
protected:
    // Has to be called before the login, or its first signals are missed. The lists belong to the
    // fixture and outlive the session that feeds them.
    void watch(SessionService& s) {
        QObject::connect(&s, &SessionService::isLoggedIn, [this](bool v) { loggedIn.push_back(v); });
        QObject::connect(&s, &SessionService::currentUser,
                         [this](const std::optional<QString>& u) { users.push_back(u); });
    }
    std::vector<bool> loggedIn;
    std::vector<std::optional<QString>> users;
};

TEST_F(SessionTest, LoginWithoutBridgeFailsAndPublishesNothing) {
    SessionService session;
    watch(session);
    // Caught by hand and not with EXPECT_THROW, because the text is compared too. A missing bridge
    // is a mistake of the caller and raises a logic error, whereas a refused login returns false.
    try {
        waitTask(session.login("alice", kAlicePassword));
        ADD_FAILURE() << "expected a state error";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "SessionService.setWebSocketBridge() must be called before login()");
    }
    EXPECT_TRUE(loggedIn.empty());
    EXPECT_TRUE(users.empty());
    // A fresh session starts with these settings before anybody has logged in.
    EXPECT_FALSE(session.ghostModeEnabled);
    EXPECT_TRUE(session.undoSendEnabled);
    EXPECT_EQ(session.undoSendSeconds, 30);
    EXPECT_FALSE(waitTask(session.restoreSession()));
}

TEST_F(SessionTest, LoginAndLogout) {
    auto bridge = makeBridge(identity);
    SessionService session;
    session.setWebSocketBridge(bridge.get());
    // Setting the same bridge again must not subscribe twice; below, the login still publishes
    // exactly one value on each signal.
    session.setWebSocketBridge(bridge.get());
    watch(session);
    // Created before the login so that its log lines are captured.
    brenvoly::testing::LogCapture log;
    ASSERT_TRUE(waitTask(session.login("alice", kAlicePassword)));
    EXPECT_EQ(session.currentUsername(), QString("alice"));
    EXPECT_FALSE(session.lastError());
    EXPECT_EQ(loggedIn, std::vector<bool>{true});
    EXPECT_EQ(users, std::vector<std::optional<QString>>{QString("alice")});
    EXPECT_TRUE(log.contains(QStringLiteral("SessionService: login(\"alice\") via WebSocket to 127.0.0.1:%1")
                                 .arg(server.port())));
    // Searches for the password anywhere within a line, so it would also be found as part of a
    // longer message.
    EXPECT_FALSE(log.anyContains(kAlicePassword));

    waitTask(session.logout());
    // The logout has to send this frame before it ends the client, because the bridge forwards
    // nothing once there is none.
    EXPECT_TRUE(server.waitForFrame("alice", "presence"));
    EXPECT_EQ(server.receivedFrames("alice", "presence").last()["payload"]["status"], "offline");
    EXPECT_EQ(loggedIn, (std::vector<bool>{true, false}));
    // Logging out is published as an empty user, so a listener clears the name without asking the
    // session.
    EXPECT_EQ(users, (std::vector<std::optional<QString>>{QString("alice"), std::nullopt}));
    EXPECT_FALSE(session.currentUsername());
    EXPECT_EQ(bridge->connectionState(), ConnectionState::disconnected);
}

TEST_F(SessionTest, RefusedAndUnansweredLoginsFail) {
    struct Case {
        const char* name;
        bool answerAuth;
        QString password;
    };
    // The wrong password is refused by the server, while the unanswered login ends through the 300
    // ms authentication timeout. Both have to look the same to the caller: false, the same error
    // text, and no user published.
    for (const Case& c : {Case{"wrong password", true, "nope"}, Case{"no answer", false, kAlicePassword}}) {
        SCOPED_TRACE(c.name);
        server.setAnswerAuth(c.answerAuth);
        auto bridge = makeBridge(identity, 300ms);
        SessionService session;
        session.setWebSocketBridge(bridge.get());
        // The lists belong to the fixture and still hold the values of the previous case.
        loggedIn.clear();
        users.clear();
        watch(session);
        EXPECT_FALSE(waitTask(session.login("alice", c.password)));
        EXPECT_EQ(session.lastError(), QString("Authentication failed"));
        // A failed login publishes false even though nobody was logged in, so a waiting view
        // learns that the attempt is over.
        EXPECT_EQ(loggedIn, std::vector<bool>{false});
        EXPECT_TRUE(users.empty());
        EXPECT_FALSE(session.currentUsername());
    }
}

TEST_F(SessionTest, LoginWaitEndsWhenNoStateArrives) {
    // A bridge whose connect returns while the connection is still being authenticated: the
    // session gives up after its own wait.
    server.setAnswerAuth(false);
    // An hour for the client's own timeout rules it out as the cause of the end, which leaves the
    // session's wait of 50 ms.
    auto bridge = makeBridge(identity, 1h);
    SessionService session(50ms);
    session.setWebSocketBridge(bridge.get());
    watch(session);
    // Starts as true, so the false checked at the end must have been assigned by the login.
    bool result = true;
    bool done = false;
    // The coroutine reaches its captures through the lambda object, so `run` has to be a named
    // variable that lives until the coroutine is done. A temporary lambda would leave it with
    // dangling captures after the first suspension.
    auto run = [&]() -> QCoro::Task<void> {
        result = co_await session.login("alice", kAlicePassword);
        done = true;
    };
    // The task runs up to its first suspension right here; the waits below then drive it on
    // through the event loop.
    auto task = run();
    // The client keeps waiting for "auth"; a disconnect ends its connect without a terminal
    // state reaching the login's subscription in time.
    ASSERT_TRUE(waitUntil([&] { return server.authAttempts() > 0; }));
    // With no receiver given, this drops all connections of the signal, the session's included.
    // The `disconnected` that follows therefore goes unheard, and the session is left with its own
    // timeout.
    QObject::disconnect(bridge.get(), &WebSocketBridgeService::connectionStateStream, nullptr, nullptr);
    bridge->client()->disconnect();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_FALSE(result);
    EXPECT_EQ(session.lastError(), QString("Authentication failed"));
}

// ---- Secure storage ----------------------------------------------------------------------------

TEST(SecureStorageServiceTest, ReadsCredentials) {
    MemoryKeychain keychain;
    SecureStorageService service(keychain);
    auto none = waitTask(service.getCredentials());
    EXPECT_FALSE(none.username);
    EXPECT_FALSE(none.password);

    waitTask(keychain.write("user_credentials", R"({"username":"alice"})"));
    // The two fields are optional independently: an entry with just a name still delivers the
    // name.
    auto onlyName = waitTask(service.getCredentials());
    EXPECT_EQ(onlyName.username, QString("alice"));
    EXPECT_FALSE(onlyName.password);

    // The umlaut checks that the entry is read as UTF-8.
    waitTask(keychain.write("user_credentials", R"({"username":"alice","password":"pw ü"})"));
    EXPECT_EQ(waitTask(service.getCredentials()).password, QString("pw ü"));

    // Text that is no JSON, JSON that is no object, and a field of the wrong type. These raise an
    // error, so a damaged entry is not mistaken for a device without credentials.
    for (const char* bad : {"not json", "[1]", R"({"username":5})"}) {
        waitTask(keychain.write("user_credentials", bad));
        EXPECT_THROW(waitTask(service.getCredentials()), std::exception) << bad;
    }
    keychain.setFailing(true);
    // An error of the keychain reaches the caller with its own type, which tells it apart from a
    // damaged entry.
    EXPECT_THROW(waitTask(service.getCredentials()), KeychainError);
}

// ---- Two users, end to end ---------------------------------------------------------------------

struct Device {
    // One user's complete device, with its own storage, keys and connection. Members are built in
    // the order of their declaration: the folder before the directories, the preferences before
    // the identity, the identity before the bridge and the bridge before the pre-key service.
    // Changing that order would hand out references to objects that do not exist yet. It also
    // keeps the identity alive longer than the bridge, as the bridge requires.
    Device(BridgeTest& t, const QString& user, const QString& password, WebSocketBridgeOptions options)
        : user(user), password(password), dirs(tmp.path()), identity(prefs),
          bridge(identity, std::move(options)), encryption(dirs, keychain), preKeys(bridge) {
        (void)t;
        QObject::connect(&bridge, &WebSocketBridgeService::messageStream, [this](const Json& f) {
            // Bundle answers and other frames are passed over, so the size of the inbox is the
            // number of messages received.
            if (f.value("type", "") == "encrypted_message") {
                inbox.push_back(f);
            }
        });
    }
    // Connects first, because the upload goes through the bridge and needs its client, and then
    // sets up the encryption, whose public keys are uploaded. The upload is sent without waiting
    // for the server, so a finished login does not mean that the keys can be fetched yet.
    QCoro::Task<void> login() {
        const bool ok = co_await bridge.connect(user, password);
        if (!ok) {
            throw std::runtime_error("login failed");
        }
        co_await encryption.initialize(user);
        preKeys.uploadPreKeys(encryption);
    }

    QString user;
    QString password;
    QTemporaryDir tmp;
    FixedAppDirectories dirs;
    MemoryKeychain keychain;
    MemoryPreferencesStore prefs;
    DeviceIdentity identity;
    WebSocketBridgeService bridge;
    EncryptionService encryption;
    PreKeyService preKeys;
    std::vector<Json> inbox;
};

// Sends the way the app does: the first message to a peer fetches a bundle and builds a session
// from it, and later ones go straight to encryption. The parameters are references, so the
// arguments must live until the task ends; waitTask ensures that by finishing it within the
// calling expression.
QCoro::Task<void> sendText(Device& from, const QString& toJid, const QString& text, const QString& id) {
    if (!from.encryption.hasSession(toJid)) {
        const auto bundle = co_await from.preKeys.fetchPreKeyBundle(EncryptionServiceBase::_sessionKey(toJid));
        // This catches an expired wait. A user without keys still yields a bundle, which goes on
        // to the next step.
        if (!bundle) {
            throw std::runtime_error("no bundle");
        }
        co_await from.encryption.processPreKeyBundle(toJid, *bundle);
    }
    const QByteArray envelope = co_await from.encryption.encryptMessage(toJid, text.toUtf8());
    // The encrypted bytes are turned into base64, because the frame is JSON text; `readText`
    // undoes this on the other side.
    from.bridge.sendEncryptedMessage(toJid, json::base64(envelope), id);
}

QCoro::Task<QString> readText(Device& to, const Json& frame) {
    const Json& payload = frame["payload"];
    // The sending bridge puts no "from" into the payload, so the name used here to find the
    // session is one the server has added.
    const QString sender = json::string(payload, "from");
    const auto bytes = json::fromBase64(json::string(payload, "message"));
    if (!bytes) {
        throw std::runtime_error("bad base64");
    }
    const QByteArray plain = co_await to.encryption.decryptMessage(sender, *bytes);
    co_return QString::fromUtf8(plain);
}

TEST_F(BridgeTest, TwoUsersSetUpASessionFromABundleAndTalk) {
    Device alice(*this, "alice", kAlicePassword, options());
    Device bob(*this, "bob", kBobPassword, options());
    waitTask(alice.login());
    waitTask(bob.login());
    // Both uploads may still be on their way. A bundle fetched too early would lack the identity
    // key, and no session could be built from it.
    ASSERT_TRUE(waitUntil([&] { return keyServer.hasKeys("alice") && keyServer.hasKeys("bob"); }));

    // Only public material left the devices.
    const std::string published = json::dump(keyServer.keys("bob").lastUploadPayload);
    EXPECT_EQ(published.find("privateKey"), std::string::npos);
    // Looks for the value of the private key itself, so it would also be noticed under a harmless
    // field name.
    EXPECT_EQ(published.find(signal_protocol::base64Encode(bob.encryption.identity()->privateKey)), std::string::npos);
    // The first upload publishes 100 one-time keys, the starting point for the counts below.
    EXPECT_EQ(keyServer.keys("bob").oneTimePreKeys.size(), 100);

    waitTask(sendText(alice, "bob@brenvoly.de", "Hallo Bob 👋", "1001"));
    EXPECT_EQ(keyServer.keys("bob").oneTimePreKeys.size(), 99);  // handed out once
    ASSERT_TRUE(waitUntil([&] { return !bob.inbox.empty(); }));
    EXPECT_EQ(waitTask(readText(bob, bob.inbox.back())), QString("Hallo Bob 👋"));
    // Bob removes his half of the used key when he decrypts the first message, so his count falls
    // from 100 to 99 like the server's.
    EXPECT_EQ(bob.encryption.oneTimePreKeys().size(), 99u);

    // Bob answers without fetching a bundle: decrypting Alice's first message has given him the
    // session.
    waitTask(sendText(bob, "alice@brenvoly.de", "Hallo Alice", "1002"));
    ASSERT_TRUE(waitUntil([&] { return !alice.inbox.empty(); }));
    EXPECT_EQ(waitTask(readText(alice, alice.inbox.back())), QString("Hallo Alice"));

    waitTask(sendText(alice, "bob@brenvoly.de", "noch eine", "1003"));
    // The first message is still in the inbox, so the second one brings the size to 2.
    ASSERT_TRUE(waitUntil([&] { return bob.inbox.size() == 2; }));
    EXPECT_EQ(waitTask(readText(bob, bob.inbox.back())), QString("noch eine"));
    // Three messages in both directions took a single bundle. A second request would mean that a
    // session was lost or not recognised, and would use up another one-time key.
    EXPECT_EQ(keyServer.bundleRequests(), 1);

    // Awaited while the devices still exist, so the encryption services are finished before their
    // keychains and folders are destroyed.
    waitTask(alice.encryption.dispose());
    waitTask(bob.encryption.dispose());
}

}  // namespace
