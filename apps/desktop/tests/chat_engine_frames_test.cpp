// The chat engine's handling of received frames, driven by frames built in the test: real
// encryption (a second user's keys encrypt for the engine's user), real SQLite files, no server.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <qcoro/qcorotask.h>

#include "desktop/platform/fixed_app_directories.h"
#include "desktop/platform/memory_keychain.h"
#include "desktop/providers/chat_provider.h"
#include "desktop/platform/memory_preferences_store.h"
#include "desktop/services/device_identity.h"
#include "desktop/services/encryption_service.h"
#include "shared/util/async.h"
#include "shared/api/file_upload_service_base.h"
#include "desktop/services/message_recall_service.h"
#include "desktop/services/message_store.h"
#include "desktop/services/pre_key_service.h"
#include "desktop/services/session_service.h"
#include "desktop/services/websocket_bridge_service.h"
#include "shared/encryption/pre_key_service_base.h"
#include "shared/encryption/pre_key_transport.h"
#include "shared/models/jid.h"
#include "signal_protocol/session/signal_session.h"
#include "signal_protocol/x3dh/pre_key_bundle_parser.h"
#include "signal_protocol/x3dh/x3dh_protocol.h"
#include "support/log_capture.h"
#include "support/captured_pre_keys.h"
#include "support/chat_frames.h"
#include "support/task_wait.h"
#include "support/wait_until.h"

namespace brenvoly::testing {
namespace {

const QString kAlice = normalizeJid(QStringLiteral("alice"));
const QString kBob = normalizeJid(QStringLiteral("bob"));


// The engine with its store and backup reachable for the checks.
class EngineUnderTest : public ChatProvider {
public:
    using ChatProvider::ChatProvider;
    MessageStore& store() { return messageStore(); }
};

// Bob's engine (not connected) and Alice's keys to encrypt for him.
class ChatEngineFramesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        aliceDirs = std::make_unique<FixedAppDirectories>(dir.filePath(QStringLiteral("alice")));
        bobDirs = std::make_unique<FixedAppDirectories>(dir.filePath(QStringLiteral("bob")));
        aliceKeys = std::make_unique<EncryptionService>(*aliceDirs, aliceKeychain);
        bobKeys = std::make_unique<EncryptionService>(*bobDirs, bobKeychain);
        QCoro::waitFor(aliceKeys->initialize(QStringLiteral("alice")));
        QCoro::waitFor(bobKeys->initialize(QStringLiteral("bob")));
        preKeys = std::make_unique<PreKeyService>(bridge);
        ChatTimings timings;
        timings.vaporAfterRead = std::chrono::milliseconds(50);
        timings.typingClear = std::chrono::milliseconds(50);
        engine = std::make_unique<EngineUnderTest>(*bobKeys, upload, recall, *preKeys, session, bridge,
                                                   bobDirs->applicationSupportDir(), timings);
        engine->setCurrentUser(QStringLiteral("bob"));
        QCoro::waitFor(engine->switchAccount(QStringLiteral("bob")));
        QCoro::waitFor(engine->loadLocalHistory());
        // Alice has a session with Bob: her first message is a pre-key message.
        brenvoly::testing::CapturedPreKeys captured;
        PreKeyServiceBase(captured).uploadPreKeys(*bobKeys);
        const auto bundle = signal_protocol::PreKeyBundleParser::parse(captured.bundle);
        ASSERT_TRUE(bundle);
        QCoro::waitFor(aliceKeys->processPreKeyBundle(QStringLiteral("bob"), *bundle));
    }

    QString sealFromAlice(const QString& text) {
        return json::base64(QCoro::waitFor(aliceKeys->encryptMessage(QStringLiteral("bob"), text.toUtf8())));
    }

    Json live(const QString& id, const QString& b64, const QString& from = QStringLiteral("alice")) {
        Json p = Json::object();
        p["from"] = json::toStd(from);
        p["message"] = json::toStd(b64);
        p["id"] = json::toStd(id);
        p["timestamp"] = json::toStd(json::isoUtc(QDateTime::currentDateTimeUtc()));
        return frame("encrypted_message", p);
    }

    // Hands the frame to the engine and waits until it announced a change.
    void deliver(const Json& f) {
        QSignalSpy changed(engine.get(), &ChatProvider::changed);
        engine->handleIncomingMessage(f);
        if (changed.isEmpty()) {
            ASSERT_TRUE(changed.wait(30000));
        }
    }

    QList<Message> fromAlice() { return engine->getMessagesForConversation(kAlice); }
    int unread() {
        const auto c = engine->getConversation(kAlice);
        return c ? c->unreadCount() : -1;
    }
    bool stored(const QString& id) { return QCoro::waitFor(engine->store().contains(kAlice, id)); }

    QTemporaryDir dir;
    std::unique_ptr<FixedAppDirectories> aliceDirs, bobDirs;
    MemoryKeychain aliceKeychain, bobKeychain;
    std::unique_ptr<EncryptionService> aliceKeys, bobKeys;
    MemoryPreferencesStore prefs;
    DeviceIdentity identity{prefs};
    WebSocketBridgeService bridge{identity};
    std::unique_ptr<PreKeyService> preKeys;
    FileUploadServiceBase upload;
    MessageRecallService recall;
    SessionService session;
    std::unique_ptr<EngineUnderTest> engine;
};

TEST_F(ChatEngineFramesTest, PreKeyMessageCreatesTheSessionAndIsStored) {
    deliver(live(QStringLiteral("m1"), sealFromAlice(QStringLiteral("hallo"))));
    ASSERT_EQ(fromAlice().size(), 1);
    EXPECT_EQ(fromAlice()[0].body(), QStringLiteral("hallo"));
    EXPECT_EQ(fromAlice()[0].toJid(), kBob);
    EXPECT_EQ(unread(), 1);
    EXPECT_TRUE(bobKeys->hasSession(QStringLiteral("alice")));
    EXPECT_TRUE(stored(QStringLiteral("m1")));
}

TEST_F(ChatEngineFramesTest, UnreadableMessagesShowPlaceholdersAndAreNotStored) {
    struct Case {
        const char* name;
        QString b64;
        QString expected;
    };
    // A ratchet message (first byte 0) without any session, text that is not base64.
    QByteArray ratchetLike(40, '\x05');
    ratchetLike[0] = 0;
    const std::vector<Case> cases = {
        {"no session", json::base64(ratchetLike), QStringLiteral("[Verschlüsselt — keine Session]")},
        {"not base64", QStringLiteral("***"), QStringLiteral("[Verschlüsselt — keine Session]")},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("bad-%1").arg(++n);
        deliver(live(id, c.b64));
        EXPECT_EQ(fromAlice().last().body(), c.expected);
        EXPECT_EQ(unread(), n);
        EXPECT_FALSE(stored(id));
    }
    // Bytes that decrypt but are not UTF-8.
    const QString notUtf8 = json::base64(QCoro::waitFor(
        aliceKeys->encryptMessage(QStringLiteral("bob"), QByteArray("\xff\xfe\xfd", 3))));
    deliver(live(QStringLiteral("bad-3"), notUtf8));
    EXPECT_EQ(fromAlice().last().body(), QStringLiteral("[Encrypted message]"));
    EXPECT_FALSE(stored(QStringLiteral("bad-3")));
}

TEST_F(ChatEngineFramesTest, ARedeliveredIdIsDroppedBeforeDecryption) {
    const QString first = sealFromAlice(QStringLiteral("einmal"));
    deliver(live(QStringLiteral("dup"), first));
    QSignalSpy changed(engine.get(), &ChatProvider::changed);
    engine->handleIncomingMessage(live(QStringLiteral("dup"), first));
    // The next message still decrypts: the duplicate did not disturb the session.
    deliver(live(QStringLiteral("next"), sealFromAlice(QStringLiteral("weiter"))));
    ASSERT_EQ(fromAlice().size(), 2);
    EXPECT_EQ(fromAlice()[0].body(), QStringLiteral("einmal"));
    EXPECT_EQ(fromAlice()[1].body(), QStringLiteral("weiter"));
    EXPECT_EQ(unread(), 2);
}

TEST_F(ChatEngineFramesTest, OutOfOrderAndConcurrentDeliveryAllDecrypt) {
    const QString one = sealFromAlice(QStringLiteral("eins"));
    const QString two = sealFromAlice(QStringLiteral("zwei"));
    const QString three = sealFromAlice(QStringLiteral("drei"));
    // Handed over at once, the last first: each waits for its turn on Alice's session.
    engine->handleIncomingMessage(live(QStringLiteral("3"), three));
    engine->handleIncomingMessage(live(QStringLiteral("1"), one));
    engine->handleIncomingMessage(live(QStringLiteral("2"), two));
    QSignalSpy changed(engine.get(), &ChatProvider::changed);
    while (fromAlice().size() < 3) ASSERT_TRUE(changed.wait(30000));
    QStringList bodies;
    for (const Message& m : fromAlice()) bodies << m.body();
    EXPECT_EQ(bodies, (QStringList{QStringLiteral("drei"), QStringLiteral("eins"), QStringLiteral("zwei")}));
}

TEST_F(ChatEngineFramesTest, AReactionBeforeItsTargetWaitsForIt) {
    const QString reaction = sealFromAlice(Message::encodeReactionBody(QStringLiteral("🔥"), QStringLiteral("t1")));
    const QString target = sealFromAlice(QStringLiteral("ziel"));
    engine->handleIncomingMessage(live(QStringLiteral("r1"), reaction));
    deliver(live(QStringLiteral("t1"), target));
    ASSERT_EQ(fromAlice().size(), 1);  // the reaction is no bubble of its own
    EXPECT_EQ(fromAlice()[0].reactions().value(QStringLiteral("alice")), QStringLiteral("🔥"));
    EXPECT_EQ(engine->getConversation(kAlice)->messages()[0].reactions().value(QStringLiteral("alice")),
              QStringLiteral("🔥"));
}

TEST_F(ChatEngineFramesTest, CatchUpReadsAliasesFiltersAndSortsByTime) {
    const QDateTime base = QDateTime::currentDateTimeUtc().addSecs(-600);
    const QString c1 = sealFromAlice(QStringLiteral("früh"));
    const QString c2 = sealFromAlice(QStringLiteral("spät"));
    const auto body = [](const QString& b64) {
        Json b = Json::object();
        b["message"] = json::toStd(b64);
        return json::dump(b);
    };
    Json list = Json::array();
    Json late = Json::object();  // the later one first, with the alias names
    late["sender_username"] = "alice";
    late["recipient_username"] = "bob";
    late["content"] = body(c2);
    late["serverId"] = "s2";
    late["created_at"] = json::toStd(json::isoUtc(base.addSecs(20)));
    Json early = Json::object();
    early["from"] = json::toStd(kAlice);
    early["to"] = json::toStd(kBob);
    early["body"] = body(c1);
    early["id"] = "s1";
    early["timestamp"] = json::toStd(json::isoUtc(base.addSecs(10)));
    Json own = Json::object();  // the user's own message: skipped, but moves the catch-up point
    own["from"] = json::toStd(kBob);
    own["to"] = json::toStd(kAlice);
    own["body"] = "selbst";
    own["id"] = "s3";
    own["timestamp"] = json::toStd(json::isoUtc(base.addSecs(30)));
    list.push_back(late);
    list.push_back(early);
    list.push_back(own);
    list.push_back("not a map");
    Json payload = Json::object();
    payload["messages"] = list;
    payload["since"] = "1970-01-01T00:00:00.000Z";

    // c2 was sealed after c1 but arrives first: the ratchet keeps c1's key for later.
    deliver(frame("messages_since", payload));
    ASSERT_EQ(fromAlice().size(), 2);
    EXPECT_EQ(fromAlice()[0].body(), QStringLiteral("früh"));
    EXPECT_EQ(fromAlice()[1].body(), QStringLiteral("spät"));
    EXPECT_EQ(fromAlice()[1].id(), QStringLiteral("s2"));
    EXPECT_EQ(unread(), 2);
    EXPECT_EQ(engine->lastSince(), json::isoUtc(base.addSecs(30)));
    EXPECT_TRUE(stored(QStringLiteral("s1")));

    // The same answer again adds nothing.
    QSignalSpy changed(engine.get(), &ChatProvider::changed);
    engine->handleIncomingMessage(frame("messages_since", payload));
    QCoreApplication::processEvents();
    QCoro::waitFor(engine->store().contains(kAlice, QStringLiteral("s1")));
    EXPECT_EQ(fromAlice().size(), 2);

    // An empty answer takes the server's "since".
    Json empty = Json::object();
    empty["messages"] = Json::array();
    empty["since"] = "2026-01-01T00:00:00.000Z";
    engine->handleIncomingMessage(frame("messages_since", empty));
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine->lastSince() == QStringLiteral("2026-01-01T00:00:00.000Z"); }));
}

// A message that cannot be decrypted holds the catch-up point back once, so the next catch-up
// tries it again; when it fails again it is shown as lost and the point moves past it.
TEST_F(ChatEngineFramesTest, CatchUpTriesAFailedMessageOnceMoreThenMovesPastIt) {
    const QDateTime base = QDateTime::currentDateTimeUtc().addSecs(-600);
    QByteArray garbage(40, '\x07');
    garbage[0] = 0;
    Json list = Json::array();
    const auto element = [&](const QString& id, const QString& b64, int secs) {
        Json b = Json::object();
        b["message"] = json::toStd(b64);
        Json e = Json::object();
        e["from"] = "alice";
        e["to"] = "bob";
        e["body"] = json::dump(b);
        e["id"] = json::toStd(id);
        e["timestamp"] = json::toStd(json::isoUtc(base.addSecs(secs)));
        return e;
    };
    list.push_back(element(QStringLiteral("ok1"), sealFromAlice(QStringLiteral("gut")), 1));
    list.push_back(element(QStringLiteral("broken"), json::base64(garbage), 2));
    list.push_back(element(QStringLiteral("ok2"), sealFromAlice(QStringLiteral("auch gut")), 3));
    Json payload = Json::object();
    payload["messages"] = list;
    deliver(frame("messages_since", payload));
    EXPECT_EQ(fromAlice().size(), 2);
    EXPECT_EQ(engine->lastSince(), json::isoUtc(base.addSecs(2)));

    // The next catch-up (the server answers from the point on) fails on it again.
    list.push_back(element(QStringLiteral("ok3"), sealFromAlice(QStringLiteral("danach")), 4));
    payload["messages"] = list;
    deliver(frame("messages_since", payload));
    ASSERT_EQ(fromAlice().size(), 4);
    QStringList bodies;
    for (const Message& m : fromAlice()) bodies << m.body();
    EXPECT_EQ(bodies, (QStringList{QStringLiteral("gut"), IncomingMessageDispatcher::kNoSessionText,
                                   QStringLiteral("auch gut"), QStringLiteral("danach")}));
    EXPECT_EQ(engine->lastSince(), json::isoUtc(base.addSecs(4)));
    EXPECT_FALSE(stored(QStringLiteral("broken")));
    EXPECT_EQ(unread(), 4);

    // Nothing is shown twice by a later catch-up.
    QSignalSpy changed(engine.get(), &ChatProvider::changed);
    engine->handleIncomingMessage(frame("messages_since", payload));
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine->lastSince() == json::isoUtc(base.addSecs(4)); }));
    deliver(live(QStringLiteral("ok4"), sealFromAlice(QStringLiteral("live"))));
    EXPECT_EQ(fromAlice().size(), 5);
}

// A catch-up message that opens but is no UTF-8 text is shown as such at once: its key is used
// up, so holding the catch-up point back for it could not help.
TEST_F(ChatEngineFramesTest, CatchUpShowsAnOpenedMessageWithoutTextAtOnce) {
    const QDateTime base = QDateTime::currentDateTimeUtc().addSecs(-60);
    Json list = Json::array();
    int n = 0;
    for (const QByteArray& plain : {QByteArray("\xff\xfe", 2), QByteArray("text")}) {
        Json b = Json::object();
        b["message"] = json::toStd(json::base64(QCoro::waitFor(aliceKeys->encryptMessage(QStringLiteral("bob"), plain))));
        Json e = Json::object();
        e["from"] = "alice";
        e["body"] = json::dump(b);
        e["id"] = json::toStd(QStringLiteral("n%1").arg(++n));
        e["timestamp"] = json::toStd(json::isoUtc(base.addSecs(n)));
        list.push_back(e);
    }
    Json payload = Json::object();
    payload["messages"] = list;
    deliver(frame("messages_since", payload));
    ASSERT_EQ(fromAlice().size(), 2);
    EXPECT_EQ(fromAlice()[0].body(), IncomingMessageDispatcher::kNotUtf8Text);
    EXPECT_EQ(fromAlice()[1].body(), QStringLiteral("text"));
    EXPECT_EQ(engine->lastSince(), json::isoUtc(base.addSecs(2)));
    EXPECT_FALSE(stored(QStringLiteral("n1")));
}

TEST_F(ChatEngineFramesTest, CatchUpRespectsTheDeletionTime) {
    deliver(live(QStringLiteral("m0"), sealFromAlice(QStringLiteral("vorher"))));
    QCoro::waitFor(engine->deleteConversation(kAlice));
    const QDateTime deleted = *QCoro::waitFor(engine->store().deletedAt(kAlice));
    Json list = Json::array();
    for (const auto& [id, offset] : std::vector<std::pair<QString, int>>{{"at", 0}, {"before", -1000}, {"after", 1000}}) {
        Json b = Json::object();
        b["message"] = json::toStd(sealFromAlice(id));
        Json e = Json::object();
        e["from"] = "alice";
        e["body"] = json::dump(b);
        e["id"] = json::toStd(id);
        e["timestamp"] = json::toStd(json::isoUtc(deleted.toUTC().addMSecs(offset)));
        list.push_back(e);
    }
    Json payload = Json::object();
    payload["messages"] = list;
    deliver(frame("messages_since", payload));
    ASSERT_EQ(fromAlice().size(), 1);
    EXPECT_EQ(fromAlice()[0].id(), QStringLiteral("after"));
}

TEST_F(ChatEngineFramesTest, TwentyThousandKnocksLeaveOneNoticePerPeerAndAFewHundredInAll) {
    const auto knock = [](const QString& from) {
        Json p = Json::object();
        p["from"] = json::toStd(from);
        return frame("knock", p);
    };
    const auto knockNotices = [&](const QString& jid) {
        int n = 0;
        for (const Message& m : engine->getMessagesForConversation(jid)) {
            n += m.metadata() && json::string(*m.metadata(), "system") == QLatin1String("knock");
        }
        return n;
    };
    const auto allNotices = [&] {
        int n = 0;
        for (const Conversation& c : engine->conversations()) n += knockNotices(c.jid());
        return n;
    };
    engine->handleIncomingMessage(knock(QStringLiteral("alice")));
    ASSERT_EQ(knockNotices(kAlice), 1);
    // One peer knocking 20,000 times: still one notice, the newest, at the end of the list.
    for (int i = 0; i < 20000; ++i) engine->handleIncomingMessage(knock(QStringLiteral("alice")));
    EXPECT_EQ(knockNotices(kAlice), 1);
    EXPECT_EQ(fromAlice().size(), 1);
    EXPECT_EQ(fromAlice().last().body(), QStringLiteral("alice hat angeklopft"));
    // 20,000 different senders: at most the bound of peers keep one, the newest ones.
    for (int i = 0; i < 20000; ++i) {
        engine->handleIncomingMessage(knock(QStringLiteral("peer%1").arg(i)));
    }
    int held = 0;
    for (int i = 0; i < 20000; ++i) held += knockNotices(normalizeJid(QStringLiteral("peer%1").arg(i)));
    EXPECT_LE(held, 200);
    EXPECT_GE(held, 100);
    EXPECT_EQ(knockNotices(normalizeJid(QStringLiteral("peer19999"))), 1);
    EXPECT_EQ(knockNotices(normalizeJid(QStringLiteral("peer0"))), 0);
    EXPECT_EQ(knockNotices(kAlice), 0);
    EXPECT_LE(allNotices(), 200);
}

// Frames naming a new device, of the user's own account (a notice in every conversation) and of
// peers: each conversation keeps one such notice, the newest, and at most as many conversations
// as keep a knock notice keep one; of more conversations, the most recently active ones.
TEST_F(ChatEngineFramesTest, ManyNewDeviceFramesLeaveOneNoticePerConversationAndAFewHundredInAll) {
    const auto deviceFrame = [](const QString& user, const QString& device) {
        Json p = Json::object();
        p["contactJid"] = json::toStd(user);
        p["deviceName"] = json::toStd(device);
        return frame("peer_device_added", p);
    };
    const auto deviceNotices = [&](const QString& jid) {
        QStringList bodies;
        for (const Message& m : engine->getMessagesForConversation(jid)) {
            if (m.metadata() && json::string(*m.metadata(), "system") == QLatin1String("device_added")) {
                bodies << m.body();
            }
        }
        return bodies;
    };
    const auto noticesOf = [&](const QList<Conversation>& conversations) {
        int n = 0;
        for (const Conversation& c : conversations) {
            const QStringList bodies = deviceNotices(c.jid());
            const auto inRecord = std::count_if(c.messages().begin(), c.messages().end(), [](const Message& m) {
                return m.metadata() && json::string(*m.metadata(), "system") == QLatin1String("device_added");
            });
            EXPECT_EQ(inRecord, bodies.size()) << c.jid().toStdString();
            EXPECT_LE(bodies.size(), 1) << c.jid().toStdString();
            n += int(bodies.size());
        }
        return n;
    };
    // 300 conversations, user0 the least and user299 the most recently active.
    engine->handleIncomingMessage(conversationsFrame(300));
    ASSERT_TRUE(waitUntil([&] { return engine->conversations().size() == 300; }));

    for (int i = 0; i < 200; ++i) engine->handleIncomingMessage(deviceFrame(QStringLiteral("bob"), QStringLiteral("Gerät %1").arg(i)));
    EXPECT_EQ(noticesOf(engine->conversations()), 200);
    EXPECT_EQ(deviceNotices(normalizeJid(QStringLiteral("user299"))),
              QStringList{QStringLiteral("Neues Gerät an deinem Konto: Gerät 199")});
    EXPECT_EQ(deviceNotices(normalizeJid(QStringLiteral("user100"))).size(), 1);
    EXPECT_TRUE(deviceNotices(normalizeJid(QStringLiteral("user99"))).isEmpty());

    // A peer's new devices: one notice for the peer, the newest; many peers: the bound in all.
    for (int i = 0; i < 1000; ++i) engine->handleIncomingMessage(deviceFrame(QStringLiteral("user5"), QStringLiteral("T%1").arg(i)));
    EXPECT_EQ(deviceNotices(normalizeJid(QStringLiteral("user5"))),
              QStringList{QStringLiteral("user5 hat ein neues Gerät angemeldet: T999")});
    for (int i = 0; i < 2000; ++i) engine->handleIncomingMessage(deviceFrame(QStringLiteral("peer%1").arg(i), QStringLiteral("T")));
    int held = noticesOf(engine->conversations());
    for (int i = 0; i < 2000; ++i) held += int(deviceNotices(normalizeJid(QStringLiteral("peer%1").arg(i))).size());
    EXPECT_LE(held, 200);
    EXPECT_EQ(deviceNotices(normalizeJid(QStringLiteral("peer1999"))).size(), 1);
}

TEST_F(ChatEngineFramesTest, AnEngineDestroyedWhileWorkWaitsLeavesNothingSuspended) {
    // A second engine for Bob whose per-login set-up never finishes: the live message and the
    // catch-up wait for it when the engine is destroyed.
    auto waiting = std::make_unique<EngineUnderTest>(*bobKeys, upload, recall, *preKeys, session, bridge,
                                                     dir.filePath(QStringLiteral("second")), ChatTimings{});
    waiting->setCurrentUser(QStringLiteral("bob"));
    const QString sealed = sealFromAlice(QStringLiteral("wartet"));
    waiting->handleIncomingMessage(live(QStringLiteral("w1"), sealed));
    Json since = Json::object();
    since["messages"] = Json::array();
    since["since"] = "1970-01-01T00:00:00.000Z";
    waiting->handleIncomingMessage(frame("messages_since", since));
    ASSERT_FALSE(waiting->accountReady());
    waiting.reset();
    // The suspended work ends on the next turns of the event loop (an AddressSanitizer build
    // reports any coroutine frame left behind as a leak at exit).
    for (int i = 0; i < 8; ++i) QCoreApplication::sendPostedEvents(nullptr, 0);
    // The ready engine is not disturbed by it.
    deliver(live(QStringLiteral("w2"), sealFromAlice(QStringLiteral("weiter"))));
    ASSERT_EQ(fromAlice().size(), 1);
    EXPECT_EQ(fromAlice().first().body(), QStringLiteral("weiter"));
}

TEST_F(ChatEngineFramesTest, AnEngineDestroyedWhileStoreJobsRunLeavesNothingToWakeLater) {
    deliver(live(QStringLiteral("s1"), sealFromAlice(QStringLiteral("gespeichert"))));
    // More work is queued on the store when the engine goes: a second message and a send.
    engine->handleIncomingMessage(live(QStringLiteral("s2"), sealFromAlice(QStringLiteral("unterwegs"))));
    startDetached(engine->sendMessage(kAlice, QStringLiteral("noch in der Schlange")), QStringLiteral("sending"));
    engine.reset();
    // Nothing of the old engine may wake up on later turns of the event loop (it would run on a
    // freed object; an AddressSanitizer build reports it, and any frame left behind as a leak).
    for (int i = 0; i < 8; ++i) QCoreApplication::sendPostedEvents(nullptr, 0);
    engine = std::make_unique<EngineUnderTest>(*bobKeys, upload, recall, *preKeys, session, bridge,
                                               bobDirs->applicationSupportDir(), ChatTimings{});
    engine->setCurrentUser(QStringLiteral("bob"));
    QCoro::waitFor(engine->switchAccount(QStringLiteral("bob")));
    EXPECT_TRUE(stored(QStringLiteral("s1")));
}

TEST_F(ChatEngineFramesTest, OwnPlainMessagesNeverRaiseTheUnreadCount) {
    Json own = Json::object();
    own["from"] = json::toStd(kBob);
    own["to"] = json::toStd(kAlice);
    own["body"] = "von meinem anderen Gerät";
    own["clientId"] = "p1";
    engine->handleIncomingMessage(frame("message", own));
    EXPECT_EQ(unread(), 0);
    Json theirs = Json::object();
    theirs["from"] = json::toStd(kAlice);
    theirs["to"] = json::toStd(kBob);
    theirs["body"] = "hallo";
    theirs["id"] = "p2";
    engine->handleIncomingMessage(frame("message", theirs));
    EXPECT_EQ(unread(), 1);
    EXPECT_EQ(fromAlice().size(), 2);
}

// A peer that keeps typing sends a frame every few seconds: each frame's clear time starts anew,
// and an earlier frame's clear time does not end the flag that a later one set.
TEST_F(ChatEngineFramesTest, EachTypingFrameStartsTheClearTimeAnew) {
    deliver(live(QStringLiteral("t0"), sealFromAlice(QStringLiteral("hallo"))));
    const auto typing = [&](bool on) {
        Json p = Json::object();
        p["from"] = json::toStd(kAlice);
        p["typing"] = on;
        engine->handleIncomingMessage(frame("typing", p));
    };
    const auto isTyping = [&] { return engine->getConversation(kAlice)->isTyping(); };
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    typing(true);
    ASSERT_TRUE(isTyping());
    // The second frame half-way through the first one's clear time (50 ms).
    ASSERT_TRUE(QTest::qWaitFor([&] { return sinceFirst.elapsed() >= 25; }));
    QElapsedTimer sinceSecond;
    sinceSecond.start();
    typing(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !isTyping(); }, 15000));
    EXPECT_GE(sinceSecond.elapsed(), 50);

    // "typing: false" clears at once.
    typing(true);
    typing(false);
    EXPECT_FALSE(isTyping());
}

TEST_F(ChatEngineFramesTest, DeletingAQueuedMessageRemovesItsOutboxRow) {
    // Not connected: the text waits in the outbox.
    QCoro::waitFor(engine->sendMessage(kAlice, QStringLiteral("noch nicht raus")));
    ASSERT_EQ(fromAlice().size(), 1);
    const QString id = fromAlice()[0].id();
    EXPECT_EQ(fromAlice()[0].status(), MessageStatus::sending);
    ASSERT_EQ(QCoro::waitFor(engine->store().getOutbox()).size(), 1);
    QCoro::waitFor(engine->deleteMessage(kAlice, id));
    EXPECT_TRUE(fromAlice().isEmpty());
    EXPECT_TRUE(QCoro::waitFor(engine->store().getOutbox()).isEmpty());
    EXPECT_FALSE(stored(id));
}

TEST_F(ChatEngineFramesTest, AnExpiredVaporMessageLeavesTheStore) {
    const QString vapor = sealFromAlice(Message::encodeVaporBody(QStringLiteral("gleich weg"), -1));
    deliver(live(QStringLiteral("v1"), vapor));
    ASSERT_TRUE(fromAlice()[0].isVapor());
    EXPECT_TRUE(stored(QStringLiteral("v1")));
    engine->markVaporRead(QStringLiteral("v1"));
    QSignalSpy changed(engine.get(), &ChatProvider::changed);
    ASSERT_TRUE(changed.wait(30000));
    EXPECT_EQ(fromAlice()[0].body(), QStringLiteral("💤 Nachricht aufgelöst"));
    EXPECT_FALSE(stored(QStringLiteral("v1")));
}

TEST_F(ChatEngineFramesTest, TheCatchUpPointBelongsToTheAccount) {
    Json payload = Json::object();
    payload["messages"] = Json::array();
    payload["since"] = "2026-02-02T00:00:00.000Z";
    engine->handleIncomingMessage(frame("messages_since", payload));
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine->lastSince().has_value(); }));
    engine->setCurrentUser(QString());  // logout
    engine->clearLocalState();
    EXPECT_FALSE(engine->lastSince().has_value());
    engine->setCurrentUser(QStringLiteral("carol"));
    QCoro::waitFor(engine->switchAccount(QStringLiteral("carol")));
    EXPECT_FALSE(engine->lastSince().has_value());
    EXPECT_FALSE(engine->accountReady());
    QCoro::waitFor(engine->loadLocalHistory());
    EXPECT_TRUE(engine->accountReady());
}

// Plain-text ids are send times, so the peer's ids are of the same kind: a new id never takes one
// the conversation already holds (the peer would drop it as a redelivery).
TEST_F(ChatEngineFramesTest, NewTextIdsSkipIdsTheConversationHolds) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QSet<QString> held;
    for (qint64 t = now; t < now + 300; ++t) {
        Json p = Json::object();
        p["from"] = "alice";
        p["to"] = "bob";
        p["body"] = "x";
        p["id"] = json::toStd(QString::number(t));
        engine->handleIncomingMessage(frame("message", p));
        held.insert(QString::number(t));
    }
    ASSERT_EQ(fromAlice().size(), 300);
    QCoro::waitFor(engine->sendMessage(QStringLiteral("alice"), QStringLiteral("meine")));
    const QList<Message> list = fromAlice();
    ASSERT_EQ(list.size(), 301);
    EXPECT_EQ(list.last().body(), QStringLiteral("meine"));
    EXPECT_FALSE(held.contains(list.last().id()));
    EXPECT_GE(list.last().id().toLongLong(), now);
}

// A sender of the test's own: a session straight from the protocol library, so thousands of
// messages cost no key store writes.
struct ProtocolSender {
    ProtocolSender(EncryptionService& recipient, std::optional<int> oneTimeKeyIndex)
        : identity(signal_protocol::generateIdentityKeyPair()) {
        brenvoly::testing::CapturedPreKeys captured;
        PreKeyServiceBase(captured).uploadPreKeys(recipient);
        Json bundleJson = captured.bundle;
        bundleJson.erase("oneTimePreKey");
        if (oneTimeKeyIndex) bundleJson["oneTimePreKey"] = recipient.getPreKeyBundleForUpload()[*oneTimeKeyIndex];
        const auto bundle = signal_protocol::PreKeyBundleParser::parse(bundleJson);
        session.emplace(signal_protocol::SignalSession::initiate(identity, *bundle));
    }
    QString seal(const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        const signal_protocol::Bytes plain(utf8.begin(), utf8.end());
        const signal_protocol::Bytes envelope = session->encrypt(plain);
        return json::base64(QByteArray(reinterpret_cast<const char*>(envelope.data()), qsizetype(envelope.size())));
    }
    QString open(const QString& b64) {
        const QByteArray bytes = *json::fromBase64(b64);
        const signal_protocol::Bytes plain =
            session->decrypt(signal_protocol::Bytes(bytes.begin(), bytes.end()));
        return QString::fromUtf8(reinterpret_cast<const char*>(plain.data()), qsizetype(plain.size()));
    }
    signal_protocol::IdentityKeyPair identity;
    std::optional<signal_protocol::SignalSession> session;
};

// A first-chain pre-key message whose key was dropped (2,000 skipped keys held, one more added)
// arrives late: it is built from the exchange of the working session, so it fails alone and the
// session goes on.
TEST_F(ChatEngineFramesTest, ALatePreKeyMessageNeverReplacesTheSession) {
    ProtocolSender carol(*bobKeys, std::nullopt);
    const QString carolJid = normalizeJid(QStringLiteral("carol"));
    const QString late = carol.seal(QStringLiteral("zu spät"));
    QStringList sealed;
    for (int i = 1; i <= 2003; ++i) sealed << carol.seal(QStringLiteral("n%1").arg(i));
    const auto sendFromCarol = [&](const QString& id, const QString& b64) {
        deliver(live(id, b64, QStringLiteral("carol")));
    };
    // Skips 1,000 keys (the late one's among them), then 1,000 more, then one more.
    sendFromCarol(QStringLiteral("c1000"), sealed[999]);
    sendFromCarol(QStringLiteral("c2001"), sealed[2000]);
    sendFromCarol(QStringLiteral("c2003"), sealed[2002]);
    ASSERT_EQ(engine->getMessagesForConversation(carolJid).size(), 3);

    QSignalSpy changed(engine.get(), &ChatProvider::changed);
    engine->handleIncomingMessage(live(QStringLiteral("c0"), late, QStringLiteral("carol")));
    // Carol's next message and a message held back before still open in the same session.
    sendFromCarol(QStringLiteral("c2002"), sealed[2001]);
    sendFromCarol(QStringLiteral("c2004"), carol.seal(QStringLiteral("weiter")));
    QStringList bodies;
    for (const Message& m : engine->getMessagesForConversation(carolJid)) bodies << m.body();
    EXPECT_EQ(bodies, (QStringList{QStringLiteral("n1000"), QStringLiteral("n2001"), QStringLiteral("n2003"),
                                   QStringLiteral("n2002"), QStringLiteral("weiter")}));
    EXPECT_FALSE(QCoro::waitFor(engine->store().contains(carolJid, QStringLiteral("c0"))));
    // Bob's answer opens at Carol: his session is the one of her exchange.
    const QByteArray reply = waitTask(bobKeys->encryptMessage(QStringLiteral("carol"), QByteArray("antwort")));
    EXPECT_EQ(carol.open(json::base64(reply)), QStringLiteral("antwort"));
}

// The first message replayed under a new frame id (with and without a one-time key): dropped as
// a duplicate, not shown or stored again, and the session goes on both ways.
TEST_F(ChatEngineFramesTest, AReplayedFirstMessageIsDroppedAsADuplicate) {
    for (const std::optional<int> oneTimeKey : {std::optional<int>(), std::optional<int>(5)}) {
        const QString name = oneTimeKey ? QStringLiteral("dora") : QStringLiteral("carl");
        SCOPED_TRACE(name.toStdString());
        const QString peerJid = normalizeJid(name);
        ProtocolSender sender(*bobKeys, oneTimeKey);
        const QString first = sender.seal(QStringLiteral("erste"));
        deliver(live(QStringLiteral("f1"), first, name));
        deliver(live(QStringLiteral("f2"), sender.seal(QStringLiteral("zweite")), name));
        engine->handleIncomingMessage(live(QStringLiteral("f1-again"), first, name));
        deliver(live(QStringLiteral("f3"), sender.seal(QStringLiteral("dritte")), name));
        QStringList bodies;
        for (const Message& m : engine->getMessagesForConversation(peerJid)) bodies << m.body();
        EXPECT_EQ(bodies, (QStringList{QStringLiteral("erste"), QStringLiteral("zweite"), QStringLiteral("dritte")}));
        EXPECT_FALSE(waitTask(engine->store().contains(peerJid, QStringLiteral("f1-again"))));
        const QByteArray reply = waitTask(bobKeys->encryptMessage(name, QByteArray("antwort")));
        EXPECT_EQ(sender.open(json::base64(reply)), QStringLiteral("antwort"));
        // The stored session knows its exchange: after a restart the replay is still a duplicate.
        EncryptionService reloaded(*bobDirs, bobKeychain);
        waitTask(reloaded.initialize(QStringLiteral("bob")));
        EXPECT_THROW(reloaded.decryptUnsaved(name, *json::fromBase64(first)), DuplicateMessageError);
        waitTask(reloaded.dispose());
    }
}

}  // namespace
}  // namespace brenvoly::testing
