// Every frame the engine reads, read state, vapor, deletion and recall: two complete client
// stacks talking through the loopback test server, with short injected durations.
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

#include "chat_client_stack.h"
#include "desktop/platform/fixed_app_directories.h"
#include "desktop/platform/memory_preferences_store.h"
#include "desktop/services/call_sound_service.h"
#include "desktop/services/message_recall_service.h"
#include "desktop/services/message_store.h"
#include "desktop/services/preferences_service.h"
#include "desktop/services/session_service.h"
#include "desktop/services/webrtc_service.h"
#include "desktop/services/websocket_bridge_service.h"
#include "fake_audio_player.h"
#include "fake_webrtc_platform.h"
#include "shared/models/jid.h"
#include "support/chat_frames.h"
#include "support/test_chat_server.h"
#include "support/test_server.h"

namespace brenvoly::testing {
namespace {

// Both accounts share this password. SetUp logs in with it, and the presence test uses it again to
// bring Alice back after her logout.
const QString kPassword = QStringLiteral("password-123");
// Body the tests expect once a vapor message has dissolved. It is compared as a whole, emoji
// included, so a change to the engine's wording has to be made here too.
const QString kDissolved = QStringLiteral("💤 Nachricht aufgelöst");

// Scans the conversation in list order and answers a copy of the first match, so the result stays
// usable when the list changes. If two messages share a body the later one is out of reach, which
// is why the tests give each message its own text. The peer may be a bare name such as "alice" or
// an already normalized JID; both forms are passed in below.
std::optional<Message> byBody(ChatProvider& chat, const QString& peer, const QString& body) {
    for (const Message& m : chat.getMessagesForConversation(normalizeJid(peer))) {
        if (m.body() == body) return m;
    }
    return std::nullopt;
}

// The lookup stays inside one conversation. The same id may exist under two peers, as "x1" does
// for Dave and Carol in the last test, and each is then found only through its own peer.
std::optional<Message> byId(ChatProvider& chat, const QString& peer, const QString& id) {
    for (const Message& m : chat.getMessagesForConversation(normalizeJid(peer))) {
        if (m.id() == id) return m;
    }
    return std::nullopt;
}

// -1 stands for "no such conversation", so a check for 0 unread also fails when the record itself
// is missing.
int unread(ChatProvider& chat, const QString& peer) {
    const auto conv = chat.getConversation(normalizeJid(peer));
    return conv ? conv->unreadCount() : -1;
}

// Keeps the order of the list, because the receipt test compares ids in sequence. An element that
// is not a string makes get throw, which fails the test.
QStringList texts(const Json& list) {
    QStringList out;
    for (const Json& v : list) out << json::fromStd(v.get<std::string>());
    return out;
}

// Each test starts with a fresh directory, a fresh loopback server and Alice and Bob both logged
// in. Most tests act through one stack and poll the other with waitUntil, since a frame crosses
// the server asynchronously; others hand a frame straight to handleIncomingMessage, where the
// effect can be checked right after the call. The sound service is the one piece shared by both
// engines, so a ring seen in a test may come from either of them.
class ChatReadStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The engine plays its tones on the shared instance: fake players, a short knock.
        sounds = std::make_shared<FakeAudioPlayerFactory>();
        // The fixture keeps its own reference to the factory, so tests can still read the log of
        // played sounds after the service has been given away.
        auto service = std::make_unique<CallSoundService>(sounds, std::chrono::milliseconds(1000));
        // The raw pointer has to be taken before the move on the next line, because the unique_ptr
        // is empty afterwards. It is good only until TearDown installs nullptr.
        soundService = service.get();
        CallSoundService::installInstance(std::move(service));

        env = std::make_unique<ChatServerEnv>();
        server = &env->server;
        chatServer = env->chat.get();
        // The accounts must exist before the two logins at the end of SetUp.
        for (const char* u : {"alice", "bob"}) server->addAccount(QString::fromLatin1(u), kPassword);
        // The tests sit through these delays in real time, so they are short. They also have to be
        // long enough for a state to be seen before it ends: the typing flag, for example, is gone
        // again after 150 ms.
        ChatTimings t;
        t.typingClear = std::chrono::milliseconds(150);
        t.vaporAfterRead = std::chrono::milliseconds(200);
        t.recallWait = std::chrono::milliseconds(300);
        // The directory name equals the account name. stored() relies on this, as it uses one
        // string both for the path and for the account.
        alice = std::make_unique<ChatClientStack>(*env, dir.filePath(QStringLiteral("alice")), t);
        bob = std::make_unique<ChatClientStack>(*env, dir.filePath(QStringLiteral("bob")), t);
        // A fatal failure here makes GoogleTest skip the test body, so no test runs with a
        // half-built pair of clients.
        ASSERT_TRUE(alice->login(QStringLiteral("alice"), kPassword));
        ASSERT_TRUE(bob->login(QStringLiteral("bob"), kPassword));
    }

    // Runs even when SetUp stopped early; resetting a pointer that is still null does nothing. The
    // clients go before the server environment they were built on, and the shared sound service
    // goes last, so it is still there while the engines shut down.
    void TearDown() override {
        alice.reset();
        bob.reset();
        env.reset();
        CallSoundService::installInstance(nullptr);
    }

    // Alice sends `text` to Bob; answers its id once Bob holds it.
    QString aliceSends(const QString& text) {
        // The end of this wait says only that Alice's send has finished. Bob's copy arrives later,
        // hence the poll below.
        QCoro::waitFor(alice->chat().sendMessage(QStringLiteral("bob"), text));
        const auto got = [&] { return byBody(bob->chat(), QStringLiteral("alice"), text); };
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that answers a QString. On a timeout the caller gets an empty id. The poll
        // matches by body, so sending a text Bob already holds would be satisfied at once by the
        // older message.
        EXPECT_TRUE(waitUntil([&] { return got().has_value(); }));
        return got() ? got()->id() : QString();
    }

    // Whether the stack's message store still holds the message (read from its own file).
    bool stored(const QString& stackName, const QString& peer, const QString& id) {
        // A second store is opened on the stack's directory for each call, so the answer does not
        // depend on what the running engine holds in memory. The engine may still be writing at
        // that moment, so callers usually poll this instead of asking once.
        MessageStore store(FixedAppDirectories(dir.filePath(stackName)).applicationSupportDir());
        QCoro::waitFor(store.setAccount(stackName));
        return QCoro::waitFor(store.contains(normalizeJid(peer), id));
    }

    // Declared first and therefore destroyed last, so the directory is removed only after the
    // members that keep files in it are gone.
    QTemporaryDir dir;
    std::shared_ptr<FakeAudioPlayerFactory> sounds;
    CallSoundService* soundService = nullptr;
    std::unique_ptr<ChatServerEnv> env;
    // This pointer and chatServer point into env and own nothing; both end with env.reset().
    TestServer* server = nullptr;
    TestChatServer* chatServer = nullptr;
    std::unique_ptr<ChatClientStack> alice;
    std::unique_ptr<ChatClientStack> bob;
};

// ---- Frames from the peer, through the server --------------------------------------------------

TEST_F(ChatReadStateTest, FramesFromThePeerThroughTheServer) {
    // Taken while Alice is logged in, because she logs out further down and the JID is still
    // needed then.
    const QString aliceJid = alice->jid();
    ChatProvider& b = bob->chat();
    // Gives Bob a conversation with Alice. The typing checks below dereference
    // getConversation(aliceJid) without testing it, so the record has to exist first.
    aliceSends(QStringLiteral("erste"));

    QList<Json> callEvents;
    QObject::connect(&b, &ChatProvider::callEvent, [&](const Json& e) { callEvents.append(e); });

    // presence: Alice comes online again after a logout; Bob sees her online, then offline.
    QCoro::waitFor(alice->session().logout());
    // Offline is awaited before the new login. Without this step the wait for "online" could be
    // met by the state from before the logout.
    ASSERT_TRUE(waitUntil([&] { return !b.isUserOnline(aliceJid); }));
    ASSERT_TRUE(alice->login(QStringLiteral("alice"), kPassword));
    ASSERT_TRUE(waitUntil([&] { return b.isUserOnline(aliceJid); }));

    // typing: set, then cleared by itself after the (short) clear time.
    alice->chat().sendTypingIndicator(QStringLiteral("bob"));
    // The flag stands for about 150 ms (typingClear), so it has to be caught within that time. No
    // further frame is sent before the next wait, which shows that the timer clears it.
    ASSERT_TRUE(waitUntil([&] { return b.getConversation(aliceJid)->isTyping(); }));
    ASSERT_TRUE(waitUntil([&] { return !b.getConversation(aliceJid)->isTyping(); }));

    // knock: a notice in the conversation and a ring that ends by itself.
    QSignalSpy changed(&b, &ChatProvider::changed);
    alice->chat().klopfe(QStringLiteral("bob"));
    ASSERT_TRUE(waitUntil([&] {
        return byBody(b, QStringLiteral("alice"), QStringLiteral("alice hat angeklopft")).has_value();
    }));
    const auto notice = byBody(b, QStringLiteral("alice"), QStringLiteral("alice hat angeklopft"));
    // The notice is made on Bob's side and carries a marked id and a "system" entry in its
    // metadata. Its id is not one of Alice's message ids, which matters for receipts and recalls
    // in later tests.
    EXPECT_TRUE(notice->id().startsWith(QStringLiteral("sys-")));
    EXPECT_TRUE(notice->id().endsWith(QStringLiteral("-knock")));
    EXPECT_EQ(notice->metadata()->value("system", std::string()), "knock");
    EXPECT_GE(changed.count(), 1);
    // The ring is checked right after the notice appears and must still be running; the 1000 ms
    // given to the service in SetUp leave room for that. The wait below then sees it end with no
    // further call from the test.
    EXPECT_TRUE(soundService->isRinging());
    EXPECT_TRUE(soundService->isRingBounded());
    ASSERT_TRUE(waitUntil([&] { return !soundService->isRinging(); }));

    // call frames: handed on as call events with "type" first. The engine plays no call tone of
    // its own: the call service rings for the call it takes and plays the hang-up when it ends it.
    const auto plays = [&](const char* player) {
        // Counts the log entries of one player that contain "play", so other logged operations do
        // not count.
        return sounds->log->ops(QString::fromUtf8(player)).filter(QStringLiteral("play")).size();
    };
    // A baseline instead of 0, so that whatever the knock above has already played does not affect
    // the comparison after the call frames.
    const auto ringsBefore = plays("call_sound_incoming");
    Json invite = Json::object();
    invite["to"] = json::toStd(bob->jid());
    invite["callId"] = "c1";
    invite["video"] = false;
    // Handed to the server as if Alice's client had sent it. The frame takes the relay path to Bob
    // without a call service on her side.
    server->relay(TestClient{0, QStringLiteral("alice"), {}, {}, true}, frame("call_invite", invite));
    ASSERT_TRUE(waitUntil([&] { return !callEvents.isEmpty(); }));
    // Checks the position of the key, not only its presence. This needs an object that keeps
    // insertion order: with sorted keys "callId" would come before "type".
    EXPECT_EQ(callEvents[0].begin().key(), "type");
    EXPECT_EQ(callEvents[0]["type"], "call_invite");
    EXPECT_EQ(callEvents[0]["callId"], "c1");
    // No call service exists in this test, so nothing may ring. In
    // SoundAndShownTypingFollowThePreferences one is attached, and there the same kind of frame
    // does ring.
    EXPECT_FALSE(soundService->isRinging());
    Json terminate = Json::object();
    terminate["to"] = json::toStd(bob->jid());
    terminate["callId"] = "c1";
    terminate["reason"] = "hangup";
    server->relay(TestClient{0, QStringLiteral("alice"), {}, {}, true}, frame("call_terminate", terminate));
    ASSERT_TRUE(waitUntil([&] { return callEvents.size() == 2; }));
    EXPECT_EQ(callEvents[1]["type"], "call_terminate");
    EXPECT_EQ(plays("call_sound_incoming"), ringsBefore);
    EXPECT_EQ(plays("call_sound_hangup"), 0);

    // presence scope: the server answers the scope Bob asked for.
    b.zeigeAnwesenheit(false);
    // False comes first, so that the later wait for true has a real change to observe and is not
    // met by the starting state.
    ASSERT_TRUE(waitUntil([&] { return !b.anwesenheitGeteilt(); }));
    b.zeigeAnwesenheit(true);
    ASSERT_TRUE(waitUntil([&] { return b.anwesenheitGeteilt(); }));
}

TEST_F(ChatReadStateTest, FramesTheServerPushesOnItsOwn) {
    ChatProvider& a = alice->chat();
    ChatProvider& b = bob->chat();
    // A plain message reaches both: the sender's other device files it under the peer.
    chatServer->sendPlainMessage(QStringLiteral("alice"), QStringLiteral("bob"), QStringLiteral("pm1"),
                                 QStringLiteral("klartext"));
    ASSERT_TRUE(waitUntil([&] { return byId(b, QStringLiteral("alice"), QStringLiteral("pm1")) &&
                                       byId(a, QStringLiteral("bob"), QStringLiteral("pm1")); }));
    EXPECT_EQ(byId(b, QStringLiteral("alice"), QStringLiteral("pm1"))->body(), QStringLiteral("klartext"));
    // The sender's copy on Alice's side is checked for presence only; the unread count matters on
    // the receiving side.
    EXPECT_EQ(unread(b, QStringLiteral("alice")), 1);
    // A second delivery of the same id is a duplicate.
    chatServer->sendPlainMessage(QStringLiteral("alice"), QStringLiteral("bob"), QStringLiteral("pm1"),
                                 QStringLiteral("klartext"));
    // Contacts add records that are missing.
    chatServer->sendContacts(QStringLiteral("bob"), {{QStringLiteral("carol"), QStringLiteral("Carol C.")},
                                                     {QStringLiteral("alice"), QStringLiteral("Anders")}});
    // This wait also covers the repeated "pm1". The contacts were pushed to Bob after it, so once
    // Carol's record exists the duplicate has been handled and the copies can be counted.
    ASSERT_TRUE(waitUntil([&] { return b.getConversation(normalizeJid(QStringLiteral("carol"))).has_value(); }));
    EXPECT_EQ(b.getConversation(normalizeJid(QStringLiteral("carol")))->name(), QStringLiteral("Carol C."));
    // The contacts frame named Alice "Anders". Her record existed already, so it keeps its name;
    // contacts only fill gaps.
    EXPECT_EQ(b.getConversation(alice->jid())->name(), QStringLiteral("alice"));
    int copies = 0;
    // Walks the whole list, since byId stops at the first match and would hide a second copy. Each
    // comparison adds 0 or 1.
    for (const Message& m : b.getMessagesForConversation(alice->jid())) copies += m.id() == QLatin1String("pm1");
    EXPECT_EQ(copies, 1);
    // A new device of Alice: Bob sees it in her conversation, Alice in every conversation of hers.
    chatServer->announceNewDevice(QStringLiteral("alice"), QStringLiteral("Tablet"), QStringLiteral("macos"));
    // The same event gives two texts: Bob reads about Alice's device, while Alice reads about her
    // own account inside her conversation with Bob.
    ASSERT_TRUE(waitUntil([&] {
        return byBody(b, QStringLiteral("alice"), QStringLiteral("alice hat ein neues Gerät angemeldet: Tablet (macos)")) &&
               byBody(a, QStringLiteral("bob"), QStringLiteral("Neues Gerät an deinem Konto: Tablet (macos)"));
    }));
}

// ---- Frames of the server, injected ------------------------------------------------------------

TEST_F(ChatReadStateTest, ServerFramesTable) {
    // The cases share one engine and run in order, so later rows build on earlier ones. Carol's
    // unread count is 1 after her plain message and must drop to 0 when "conversation_reads" lists
    // only Dave with 2; Erin's goes from 3 to 0 through "conversation_read". Moving or removing a
    // row can break the ones after it.
    ChatProvider& b = bob->chat();
    const QString carol = normalizeJid(QStringLiteral("carol"));
    const QString dave = normalizeJid(QStringLiteral("dave"));
    const QString erin = normalizeJid(QStringLiteral("erin"));
    const QString frank = normalizeJid(QStringLiteral("frank"));
    // Sets the keys one by one on an explicit object. A bare brace list would leave the JSON
    // library to guess between an array and an object.
    const auto obj = [](std::initializer_list<std::pair<const char*, Json>> kv) {
        Json o = Json::object();
        for (const auto& [k, v] : kv) o[k] = v;
        return o;
    };
    struct Case {
        const char* name;
        Json frame;
        // Whether changed() must fire during the handling call. False does not mean that nothing
        // happened: the plain message adds an entry and raises the unread count, yet its row
        // expects no signal within the call.
        bool notifies;
        // Evaluated after the frame has been handled, so it sees the state left by this row and
        // all rows before it.
        std::function<bool()> after;
    };
    const Case cases[] = {
        {"payload that is a list is ignored",
         [] { Json f = Json::object(); f["type"] = "contacts"; f["payload"] = Json::array(); return f; }(),
         false, [&] { return b.conversations().isEmpty(); }},
        {"plain message from a peer",
         frame("message", obj({{"from", "carol"}, {"to", "bob"}, {"body", "hi"}, {"id", "p1"}})), false,
         [&] { return byId(b, carol, "p1") && unread(b, carol) == 1; }},
        {"presence online", frame("presence", obj({{"status", "online"}, {"username", "carol"}})), true,
         [&] { return b.isUserOnline(carol); }},
        {"presence online again changes nothing", frame("presence", obj({{"status", "online"}, {"username", "carol"}})),
         false, [&] { return b.isUserOnline(carol); }},
        {"presence without status is offline", frame("presence", obj({{"userId", "carol"}})), true,
         [&] { return !b.isUserOnline(carol); }},
        {"history makes a record", frame("history", obj({{"contactJid", "dave"}})), false,
         [&] { return b.getConversation(dave).has_value(); }},
        {"contacts add missing records", frame("contacts", obj({{"contacts", Json::array({obj({{"jid", "erin"}, {"name", "Erin E."}})})}})),
         false, [&] { return b.getConversation(erin)->name() == "Erin E."; }},
        {"conversations set the unread count",
         frame("conversations", obj({{"conversations", Json::array({obj({{"jid", "erin"}, {"unreadCount", 3}})})}})),
         false, [&] { return unread(b, erin) == 3; }},
        {"conversation_read from another device", frame("conversation_read", obj({{"contactJid", "erin"}})), true,
         [&] { return unread(b, erin) == 0; }},
        {"conversation_reads: one listed, the rest 0",
         frame("conversation_reads", obj({{"unread", obj({{"dave", 2}})}})), true,
         [&] { return unread(b, dave) == 2 && unread(b, carol) == 0; }},
        {"peer_device_added of another user",
         frame("peer_device_added", obj({{"contactJid", "carol"}, {"deviceName", "Laptop"}, {"platform", "macos"}})), true,
         [&] { return byBody(b, carol, "carol hat ein neues Gerät angemeldet: Laptop (macos)").has_value(); }},
        {"peer_device_added of the user's own account",
         frame("peer_device_added", obj({{"contactJid", "bob"}})), true,
         [&] {
             // The notice must be in every conversation. Earlier rows have made records for Carol,
             // Dave and Erin, so the loop has something to check. The frame carries neither device
             // name nor platform, hence the fallback "ein Gerät" with no brackets after it.
             for (const Conversation& c : b.conversations()) {
                 if (!byBody(b, c.jid(), "Neues Gerät an deinem Konto: ein Gerät")) return false;
             }
             return true;
         }},
        {"knock from someone without a record",
         frame("knock", obj({{"from", "frank"}})), true,
         [&] { return byBody(b, frank, "frank hat angeklopft") && !b.getConversation(frank); }},
        {"presence_scope without shared", frame("presence_scope", Json::object()), true,
         [&] { return b.anwesenheitGeteilt(); }},
        {"unknown type is ignored", frame("no_such_frame", obj({{"x", 1}})), false, [] { return true; }},
    };
    // The first row expects an empty conversation list, so anything left from the login has to go
    // before the loop starts.
    b.clearLocalState();
    for (const Case& c : cases) {
        // A new spy for each row keeps the signals of one frame from counting for the next, and it
        // must exist before the frame is handled. The checks are EXPECTs that print the row's
        // name, so one failing row does not hide the others.
        QSignalSpy changed(&b, &ChatProvider::changed);
        b.handleIncomingMessage(c.frame);
        EXPECT_TRUE(c.after()) << c.name;
        EXPECT_EQ(!changed.isEmpty(), c.notifies) << c.name;
    }
    // The knock rang for a bounded time only.
    EXPECT_TRUE(soundService->isRingBounded());
}

// ---- Read state --------------------------------------------------------------------------------

TEST_F(ChatReadStateTest, OpeningAConversationSendsOneReceiptForThePeersMessages) {
    const QString aliceJid = alice->jid();
    const QString id1 = aliceSends(QStringLiteral("eins"));
    const QString id2 = aliceSends(QStringLiteral("zwei"));
    alice->chat().klopfe(QStringLiteral("bob"));  // a local notice in Bob's list
    ASSERT_TRUE(waitUntil([&] { return byBody(bob->chat(), QStringLiteral("alice"), QStringLiteral("alice hat angeklopft")).has_value(); }));
    // Bob answers without opening the conversation. This must not mark anything as read, as the
    // count of 3 below shows.
    QCoro::waitFor(bob->chat().sendMessage(QStringLiteral("alice"), QStringLiteral("eigene")));
    ASSERT_TRUE(waitUntil([&] { return byBody(alice->chat(), QStringLiteral("bob"), QStringLiteral("eigene")).has_value(); }));
    const QString id3 = aliceSends(QStringLiteral("drei"));
    ASSERT_FALSE(id3.isEmpty());
    // "eins", "zwei" and "drei" count; the knock notice and Bob's own "eigene" do not.
    EXPECT_EQ(unread(bob->chat(), QStringLiteral("alice")), 3);
    // Forgets the frames of the preparation, so the receipts counted at the end come from opening
    // the conversation.
    server->clearReceived();

    bob->chat().setCurrentChatJid(aliceJid);
    // Checked without waiting: the count drops inside setCurrentChatJid and does not depend on an
    // answer from the server.
    EXPECT_EQ(unread(bob->chat(), QStringLiteral("alice")), 0);
    const auto receipt = server->waitForFrame(QStringLiteral("bob"), QStringLiteral("read_receipt"));
    ASSERT_TRUE(receipt);
    // The peer's messages in list order: neither Bob's own message nor the local notice.
    EXPECT_EQ(texts((*receipt)["payload"]["messageIds"]), (QStringList{id1, id2, id3}));
    EXPECT_EQ((*receipt)["payload"]["to"], json::toStd(aliceJid));
    const auto read = server->waitForFrame(QStringLiteral("bob"), QStringLiteral("conversation_read"));
    ASSERT_TRUE(read);
    EXPECT_EQ((*read)["payload"]["contactJid"], "alice");
    // The last of the three messages stands for the receipt's way back: Bob's frame passes the
    // server and raises the status of Alice's own copy.
    ASSERT_TRUE(waitUntil([&] {
        const auto m = byId(alice->chat(), QStringLiteral("bob"), id3);
        return m && m->status() == MessageStatus::read;
    }));

    // Opening again: "conversation_read" again, but no second receipt.
    bob->chat().setCurrentChatJid(std::nullopt);
    bob->chat().setCurrentChatJid(aliceJid);
    ASSERT_TRUE(server->waitForFrame(QStringLiteral("bob"), QStringLiteral("conversation_read")));
    EXPECT_EQ(server->receivedFrames(QStringLiteral("bob"), QStringLiteral("read_receipt")).size(), 1);
}

TEST_F(ChatReadStateTest, ReadReceiptsAndTypingFollowThePreferences) {
    MemoryPreferencesStore store;
    PreferencesService prefs(store);
    // The engine holds a pointer to the settings and reads them when it needs them. The switches
    // flipped later in the test therefore take effect without assigning it again.
    bob->chat().preferencesService = &prefs;
    prefs.setReadReceipts(false);
    prefs.setTypingIndicators(false);
    aliceSends(QStringLiteral("still"));
    // Drops the frames sent so far, so the two checks for "nothing sent" look only at what
    // follows.
    server->clearReceived();

    bob->chat().setCurrentChatJid(alice->jid());
    bob->chat().sendTypingIndicator(QStringLiteral("alice"));
    // "conversation_read" concerns only the user's own devices and still goes out.
    ASSERT_TRUE(server->waitForFrame(QStringLiteral("bob"), QStringLiteral("conversation_read")));
    EXPECT_TRUE(server->receivedFrames(QStringLiteral("bob"), QStringLiteral("read_receipt")).isEmpty());
    EXPECT_TRUE(server->receivedFrames(QStringLiteral("bob"), QStringLiteral("typing")).isEmpty());

    // Switched on again, both go out.
    prefs.setReadReceipts(true);
    prefs.setTypingIndicators(true);
    // The conversation is already the current one, yet setting it again sends the receipt held
    // back before. A message read while receipts were off has not been marked as reported.
    bob->chat().setCurrentChatJid(alice->jid());
    bob->chat().sendTypingIndicator(QStringLiteral("alice"));
    EXPECT_TRUE(server->waitForFrame(QStringLiteral("bob"), QStringLiteral("read_receipt")));
    EXPECT_TRUE(server->waitForFrame(QStringLiteral("bob"), QStringLiteral("typing")));
}

TEST_F(ChatReadStateTest, SoundAndShownTypingFollowThePreferences) {
    MemoryPreferencesStore store;
    PreferencesService prefs(store);
    ChatProvider& b = bob->chat();
    b.preferencesService = &prefs;
    // The call service rings for the calls, as in the App.
    FakeWebRtcPlatform platform;
    // Declared after the platform it uses, so it is destroyed before it.
    WebRtcService calls(bob->bridge(), b, platform);
    const QString aliceJid = alice->jid();
    // Makes the record for Alice that the typing checks below dereference.
    aliceSends(QStringLiteral("hallo"));
    const auto invite = [&](const char* id) {
        Json payload = Json::object();
        payload["to"] = json::toStd(bob->jid());
        payload["callId"] = id;
        payload["video"] = false;
        server->relay(TestClient{0, QStringLiteral("alice"), {}, {}, true}, frame("call_invite", payload));
    };
    const auto terminate = [&](const char* id) {
        Json payload = Json::object();
        payload["to"] = json::toStd(bob->jid());
        payload["callId"] = id;
        payload["reason"] = "hangup";
        server->relay(TestClient{0, QStringLiteral("alice"), {}, {}, true}, frame("call_terminate", payload));
    };
    QList<Json> callEvents;
    QObject::connect(&b, &ChatProvider::callEvent, &b, [&](const Json& e) { callEvents.append(e); });

    // Switched off: a typing peer is not shown, a knock and a call ring silently.
    prefs.setSoundEnabled(false);
    prefs.setTypingIndicators(false);
    alice->chat().sendTypingIndicator(QStringLiteral("bob"));
    alice->chat().klopfe(QStringLiteral("bob"));
    // The knock notice comes after the typing frame, so both have been handled.
    ASSERT_TRUE(waitUntil([&] { return byBody(b, QStringLiteral("alice"), QStringLiteral("alice hat angeklopft")).has_value(); }));
    // The record is there but the flag stays off: the typing preference governs what Bob sees of
    // others as well as what he sends.
    EXPECT_FALSE(b.getConversation(aliceJid)->isTyping());
    EXPECT_FALSE(soundService->isRinging());
    invite("c1");
    ASSERT_TRUE(waitUntil([&] { return callEvents.size() == 1; }));
    // The call event has arrived, so the silence comes from the sound setting and not from a
    // missing frame.
    EXPECT_FALSE(soundService->isRinging());
    // Ends the silent call, so the second invite starts from a state with no call open.
    terminate("c1");
    ASSERT_TRUE(waitUntil([&] { return callEvents.size() == 2; }));

    // Switched on again: shown and rung.
    prefs.setSoundEnabled(true);
    prefs.setTypingIndicators(true);
    alice->chat().sendTypingIndicator(QStringLiteral("bob"));
    ASSERT_TRUE(waitUntil([&] { return b.getConversation(aliceJid)->isTyping(); }));
    invite("c2");
    ASSERT_TRUE(waitUntil([&] { return callEvents.size() == 3; }));
    // Same kind of frame and same call service as for "c1"; only the preferences differ, so they
    // alone decide whether it rings.
    EXPECT_TRUE(soundService->isRinging());
    terminate("c2");
    ASSERT_TRUE(waitUntil([&] { return !soundService->isRinging(); }));
}

// ---- Vapor -------------------------------------------------------------------------------------

TEST_F(ChatReadStateTest, TimedVaporDissolvesOnBothSides) {
    // The last argument is the lifetime in seconds, seen again below as vaporTimerSeconds() on
    // Bob's copy. The next test passes -1, which selects dissolving after reading.
    QCoro::waitFor(alice->chat().sendVaporMessage(QStringLiteral("bob"), QStringLiteral("kurz"), 1));
    ASSERT_TRUE(waitUntil([&] {
        for (const Message& m : bob->chat().getMessagesForConversation(alice->jid())) {
            if (m.isVapor()) return true;
        }
        return false;
    }));
    QString id;
    // Looks for the vapor flag; only one vapor message is sent in this test, so the match is
    // unambiguous.
    for (const Message& m : bob->chat().getMessagesForConversation(alice->jid())) {
        if (m.isVapor()) id = m.id();
    }
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(byId(bob->chat(), QStringLiteral("alice"), id)->vaporTimerSeconds(), 1);
    // The sender's copy dissolves by itself when its lifetime ends.
    ASSERT_TRUE(waitUntil([&] { return byId(alice->chat(), QStringLiteral("bob"), id)->body() == kDissolved; }));
    // Store work runs on the store's worker thread: wait for it rather than read at once.
    EXPECT_TRUE(waitUntil([&] { return !stored(QStringLiteral("alice"), QStringLiteral("bob"), id); }));
    // The receiver's countdown ends in its bubble, which hands the message to the engine.
    ASSERT_TRUE(waitUntil([&] { return stored(QStringLiteral("bob"), QStringLiteral("alice"), id); }));
    // No bubble exists in this test, so its call is made by hand. The body changes within the
    // call, while the removal from the store follows later and is polled.
    bob->chat().expireVaporMessage(alice->jid(), id);
    EXPECT_EQ(byId(bob->chat(), QStringLiteral("alice"), id)->body(), kDissolved);
    EXPECT_TRUE(waitUntil([&] { return !stored(QStringLiteral("bob"), QStringLiteral("alice"), id); }));
}

TEST_F(ChatReadStateTest, AfterReadingVaporDissolvesAfterTheReadDelay) {
    QCoro::waitFor(alice->chat().sendVaporMessage(QStringLiteral("bob"), QStringLiteral("lies mich"), -1));
    QString id;
    ASSERT_TRUE(waitUntil([&] {
        for (const Message& m : bob->chat().getMessagesForConversation(alice->jid())) {
            if (m.isVapor()) id = m.id();
        }
        return !id.isEmpty();
    }));
    // A plain message is never timed.
    const QString plain = aliceSends(QStringLiteral("normal"));
    // Marked before the vapor message on purpose. If a plain message did start a timer, it would
    // have run out by the time the vapor message dissolves, and the check of "normal" below would
    // notice.
    bob->chat().markVaporRead(plain);

    QSignalSpy changed(&bob->chat(), &ChatProvider::changed);
    bob->chat().markVaporRead(id);
    // Directly after marking the text is still readable; it goes only after vaporAfterRead, 200 ms
    // here.
    EXPECT_NE(byId(bob->chat(), QStringLiteral("alice"), id)->body(), kDissolved);
    ASSERT_TRUE(waitUntil([&] { return byId(bob->chat(), QStringLiteral("alice"), id)->body() == kDissolved; }));
    // The replaced body comes with a flag in the metadata, so a dissolved message can be told from
    // one that merely has the same text.
    EXPECT_EQ(byId(bob->chat(), QStringLiteral("alice"), id)->metadata()->value("vaporExpired", false), true);
    EXPECT_GE(changed.count(), 1);
    EXPECT_TRUE(waitUntil([&] { return !stored(QStringLiteral("bob"), QStringLiteral("alice"), id); }));
    EXPECT_EQ(byId(bob->chat(), QStringLiteral("alice"), plain)->body(), QStringLiteral("normal"));
    // Alice's own copy is treated alike when she reads it.
    alice->chat().markVaporRead(id);
    // Reading on Bob's side does not count for Alice: her copy starts its own delay when she marks
    // it.
    ASSERT_TRUE(waitUntil([&] { return byId(alice->chat(), QStringLiteral("bob"), id)->body() == kDissolved; }));
}

// ---- Recall ------------------------------------------------------------------------------------

TEST_F(ChatReadStateTest, RecallWithinTheWindow) {
    // Success: gone on both sides and from both stores.
    const QString id = aliceSends(QStringLiteral("ups"));
    EXPECT_TRUE(QCoro::waitFor(alice->chat().recallMessage(QStringLiteral("bob"), id)));
    // Checked at once, as Alice's copy is removed before recallMessage answers true. Bob's copy
    // goes only when the server's frame reaches him, so that one is polled.
    EXPECT_FALSE(byId(alice->chat(), QStringLiteral("bob"), id));
    ASSERT_TRUE(waitUntil([&] { return !byId(bob->chat(), QStringLiteral("alice"), id); }));
    EXPECT_TRUE(waitUntil([&] { return !stored(QStringLiteral("alice"), QStringLiteral("bob"), id) &&
                                        !stored(QStringLiteral("bob"), QStringLiteral("alice"), id); }));
    // Already recalled: refused at once.
    EXPECT_FALSE(QCoro::waitFor(alice->chat().recallMessage(QStringLiteral("bob"), id)));

    // Refusal: answered false, the message stays.
    chatServer->setRecallAnswer(TestChatServer::RecallAnswer::refuse);
    // The first message is gone, so the two failing recalls need a new one. The answer set on the
    // server stays in force until it is set again.
    const QString kept = aliceSends(QStringLiteral("bleibt"));
    EXPECT_FALSE(QCoro::waitFor(alice->chat().recallMessage(QStringLiteral("bob"), kept)));
    EXPECT_TRUE(byId(alice->chat(), QStringLiteral("bob"), kept));

    // No answer within the (short) wait: false, the message stays; a late answer changes nothing.
    chatServer->setRecallAnswer(TestChatServer::RecallAnswer::silent);
    // The server says nothing, so the call answers false after recallWait, 300 ms here.
    EXPECT_FALSE(QCoro::waitFor(alice->chat().recallMessage(QStringLiteral("bob"), kept)));
    Json late = Json::object();
    late["messageId"] = json::toStd(kept);
    late["success"] = true;
    // By now the caller has been told that the recall failed. Acting on this success would take
    // away a message that was reported as kept.
    alice->chat().handleIncomingMessage(frame("recall_message_ack", late));
    EXPECT_TRUE(byId(alice->chat(), QStringLiteral("bob"), kept));
}

TEST_F(ChatReadStateTest, RecallIsRefusedWithoutSendingOutsideItsConditions) {
    const QString id = aliceSends(QStringLiteral("zu spät"));
    server->clearReceived();
    // The undo-send setting off.
    alice->session().undoSendEnabled = false;
    EXPECT_FALSE(QCoro::waitFor(alice->chat().recallMessage(QStringLiteral("bob"), id)));
    // Switched back on before the clock moves, so the next refusal can only come from the
    // message's age.
    alice->session().undoSendEnabled = true;
    // After the window.
    alice->advanceRecallClock(std::chrono::seconds(31));
    // The recall clock was moved by 31 seconds without real waiting, which puts the message past
    // the window.
    EXPECT_FALSE(QCoro::waitFor(alice->chat().recallMessage(QStringLiteral("bob"), id)));
    // A reply is never registered for recall.
    QCoro::waitFor(alice->chat().sendReply(QStringLiteral("bob"), QStringLiteral("antwort"),
                                           *byId(alice->chat(), QStringLiteral("bob"), id)));
    // The reply is sent after the clock was moved and is therefore new. A refusal for it cannot
    // come from the window.
    const auto reply = byBody(alice->chat(), QStringLiteral("bob"), QStringLiteral("antwort"));
    if (reply) {
        EXPECT_FALSE(QCoro::waitFor(alice->chat().recallMessage(QStringLiteral("bob"), reply->id())));
    }
    // Holds for all the attempts above: each was awaited to its end, and none put a recall frame
    // on the wire.
    EXPECT_TRUE(server->receivedFrames(QStringLiteral("alice"), QStringLiteral("recall_message")).isEmpty());
    EXPECT_TRUE(byId(alice->chat(), QStringLiteral("bob"), id));
}

TEST_F(ChatReadStateTest, ARecallRemovesOnlyWhatTheRecallingPeerSent) {
    const QString aliceId = aliceSends(QStringLiteral("von alice"));
    QCoro::waitFor(bob->chat().sendMessage(QStringLiteral("alice"), QStringLiteral("von bob")));
    const QString bobId = byBody(bob->chat(), QStringLiteral("alice"), QStringLiteral("von bob"))->id();
    alice->chat().klopfe(QStringLiteral("bob"));
    ASSERT_TRUE(waitUntil([&] { return byBody(bob->chat(), QStringLiteral("alice"), QStringLiteral("alice hat angeklopft")).has_value(); }));
    const QString noticeId = byBody(bob->chat(), QStringLiteral("alice"), QStringLiteral("alice hat angeklopft"))->id();

    // Alice (or a forged frame in her name) names Bob's own message and the notice: both stay.
    Json p = Json::object();
    p["from"] = json::toStd(alice->jid());
    p["messageId"] = json::toStd(bobId);
    // The frame carries two ids, and either could be used to find a message. Putting Bob's message
    // in one and the notice in the other tests both ways at once.
    p["clientId"] = json::toStd(noticeId);
    bob->chat().handleIncomingMessage(frame("message_recalled", p));
    EXPECT_TRUE(byId(bob->chat(), QStringLiteral("alice"), bobId));
    EXPECT_TRUE(byId(bob->chat(), QStringLiteral("alice"), noticeId));
    // Polled because the write to the store may still be under way; what counts is that the recall
    // has not kept the message out of it.
    EXPECT_TRUE(waitUntil([&] { return stored(QStringLiteral("bob"), QStringLiteral("alice"), bobId); }));
    // Another peer cannot recall Alice's message.
    p["from"] = "carol";
    // The payload is changed in place, so clientId goes on naming the notice in this frame and the
    // next one.
    p["messageId"] = json::toStd(aliceId);
    bob->chat().handleIncomingMessage(frame("message_recalled", p));
    EXPECT_TRUE(byId(bob->chat(), QStringLiteral("alice"), aliceId));
    // Alice's own recall of her message removes it.
    p["from"] = json::toStd(alice->jid());
    bob->chat().handleIncomingMessage(frame("message_recalled", p));
    // The id is the same as in Carol's frame and only the sender has changed, so the sender
    // decides whether the message goes.
    EXPECT_FALSE(byId(bob->chat(), QStringLiteral("alice"), aliceId));
}

// ---- Deletion ----------------------------------------------------------------------------------

TEST_F(ChatReadStateTest, DeletingAPeersMessageStaysOnThisDevice) {
    const QString aliceId = aliceSends(QStringLiteral("gehört alice"));
    QCoro::waitFor(bob->chat().sendMessage(QStringLiteral("alice"), QStringLiteral("gehört bob")));
    const QString bobId = byBody(bob->chat(), QStringLiteral("alice"), QStringLiteral("gehört bob"))->id();
    server->clearReceived();

    QCoro::waitFor(bob->chat().deleteMessage(QStringLiteral("alice"), aliceId));
    EXPECT_FALSE(byId(bob->chat(), QStringLiteral("alice"), aliceId));
    // Asked once, without polling: deleteMessage has been awaited and the store is expected to be
    // done by then, unlike when a vapor message expires.
    EXPECT_FALSE(stored(QStringLiteral("bob"), QStringLiteral("alice"), aliceId));
    QCoro::waitFor(bob->chat().deleteMessage(QStringLiteral("alice"), bobId));
    EXPECT_FALSE(byId(bob->chat(), QStringLiteral("alice"), bobId));
    // Had the deletion of Alice's message been sent too, it would have been the earlier frame, and
    // the id check below would fail.
    const auto del = server->waitForFrame(QStringLiteral("bob"), QStringLiteral("delete_message"));
    ASSERT_TRUE(del);
    EXPECT_EQ((*del)["payload"]["messageId"], json::toStd(bobId));
    // Only Bob's own message was asked for on the server.
    EXPECT_EQ(server->receivedFrames(QStringLiteral("bob"), QStringLiteral("delete_message")).size(), 1);

    // Deleting the open conversation leaves none open and tells the server.
    bob->chat().setCurrentChatJid(alice->jid());
    QCoro::waitFor(bob->chat().deleteConversation(QStringLiteral("alice")));
    // The conversation was opened just before, so this shows that deleting it also clears the
    // selection; nothing may go on pointing at a record that is gone.
    EXPECT_FALSE(bob->chat().currentChatJid());
    EXPECT_FALSE(bob->chat().getConversation(alice->jid()));
    const auto delConv = server->waitForFrame(QStringLiteral("bob"), QStringLiteral("delete_conversation"));
    ASSERT_TRUE(delConv);
    EXPECT_EQ((*delConv)["payload"]["contactJid"], json::toStd(alice->jid()));
}

// ---- Reactions waiting for their target ------------------------------------------------------

TEST_F(ChatReadStateTest, AWaitingReactionBelongsToItsConversationAndTheWaitingSetIsBounded) {
    ChatProvider& b = bob->chat();
    // A reaction travels as an ordinary "message" frame whose body is itself JSON text naming the
    // emoji and the target id, so the inner object is dumped to a string first.
    const auto reaction = [](const char* from, const QString& target, const char* emoji) {
        Json body = Json::object();
        body["reaction"] = emoji;
        body["toMessage"] = json::toStd(target);
        Json p = Json::object();
        p["from"] = from;
        p["to"] = "bob";
        p["body"] = json::dump(body);
        return frame("message", p);
    };
    const auto plain = [](const char* from, const char* id) {
        Json p = Json::object();
        p["from"] = from;
        p["to"] = "bob";
        p["body"] = "text";
        p["id"] = id;
        return frame("message", p);
    };
    // Carol reacts to an id that then arrives from Dave: Dave's message gets no reaction.
    b.handleIncomingMessage(reaction("carol", QStringLiteral("x1"), "👍"));
    b.handleIncomingMessage(plain("dave", "x1"));
    // The id alone must not be enough to match. A reaction waits under the conversation it came
    // from, so a message from another peer cannot pick it up.
    EXPECT_TRUE(byId(b, QStringLiteral("dave"), QStringLiteral("x1"))->reactions().isEmpty());
    // Carol's own message with that id gets hers.
    b.handleIncomingMessage(plain("carol", "x1"));
    // Dave's message did not use up the waiting reaction. Reactions are looked up by the one who
    // reacted, and a missing key would give an empty string here.
    EXPECT_EQ(byId(b, QStringLiteral("carol"), QStringLiteral("x1"))->reactions().value(QStringLiteral("carol")),
              QStringLiteral("👍"));

    // Many reactions to targets that never arrive: the oldest are dropped.
    b.handleIncomingMessage(reaction("carol", QStringLiteral("old"), "🔥"));
    // "old" is followed by 600 newer reactions, n0 to n599, more than the waiting set keeps. The
    // checks below look at both ends: "old" has been dropped, while n599, the newest, still finds
    // its message. The limit can change without touching this test as long as it stays at 600 or
    // less.
    for (int i = 0; i < 600; ++i) b.handleIncomingMessage(reaction("carol", QStringLiteral("n%1").arg(i), "❤"));
    b.handleIncomingMessage(plain("carol", "old"));
    EXPECT_TRUE(byId(b, QStringLiteral("carol"), QStringLiteral("old"))->reactions().isEmpty());
    b.handleIncomingMessage(plain("carol", "n599"));
    EXPECT_FALSE(byId(b, QStringLiteral("carol"), QStringLiteral("n599"))->reactions().isEmpty());
}

}  // namespace
}  // namespace brenvoly::testing
