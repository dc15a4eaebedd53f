// The chat engine end to end: two complete client stacks, each with its own databases, talking
// through the loopback test server.
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <qcoro/qcorotask.h>
#include <sqlite3.h>

#include "chat_client_stack.h"
#include "support/test_key_server.h"
#include "desktop/services/message_store.h"
#include "shared/models/jid.h"
#include "support/log_capture.h"
#include "support/test_chat_server.h"
#include "support/test_server.h"

namespace brenvoly::testing {
namespace {

// Runs two client stacks, Alice's and Bob's, against one in-process server and checks what each
// chat engine ends up holding. A test logs the stacks in, sends from one side, then polls the
// other side's message list with waitUntil, since network frames arrive on the event loop. The
// sender's own copy can be read as soon as the awaited send has finished, and its id then finds
// the same message at the peer. The server object supplies the faults (refused or dropped
// connections, lost messages) and the counts of frames and stored messages that show whether
// something was sent twice.
const QString kPassword = QStringLiteral("password-123");

// Walks the conversation in list order and returns a copy of the first match, so the result stays
// usable when the engine changes its list later. The peer may be a bare name or a full jid,
// because it is normalized here before the lookup. No match gives nullopt, which lets callers poll
// it inside waitUntil.
std::optional<Message> findMessage(ChatProvider& chat, const QString& peer,
                                   const std::function<bool(const Message&)>& pred) {
    for (const Message& m : chat.getMessagesForConversation(normalizeJid(peer))) {
        if (pred(m)) return m;
    }
    return std::nullopt;
}

// Compares the whole body and yields only the first hit. A test that puts the same text into a
// conversation twice has to search by id or metadata instead.
std::optional<Message> byBody(ChatProvider& chat, const QString& peer, const QString& body) {
    return findMessage(chat, peer, [&](const Message& m) { return m.body() == body; });
}

// The id is the same on both sides of a conversation, so an id read from the sender's echo finds
// the message in the receiver's list too.
std::optional<Message> byId(ChatProvider& chat, const QString& peer, const QString& id) {
    return findMessage(chat, peer, [&](const Message& m) { return m.id() == id; });
}

// Gives -1 when there is no such conversation, so that a missing conversation can't pass for one
// with everything read, which gives 0.
int unread(ChatProvider& chat, const QString& peer) {
    const auto conv = chat.getConversation(normalizeJid(peer));
    return conv ? conv->unreadCount() : -1;
}

class ChatEngineTest : public ::testing::Test {
protected:
    // A fatal failure in here makes the framework skip the test body. The accounts are added
    // before the stacks are built, so they exist by the time a test logs in.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        env = std::make_unique<ChatServerEnv>();
        chatServer = env->chat.get();
        env->server.addAccount(QStringLiteral("alice"), kPassword);
        env->server.addAccount(QStringLiteral("bob"), kPassword);
        alice = makeStack(QStringLiteral("alice"));
        bob = makeStack(QStringLiteral("bob"));
    }

    // The name is a path below the temporary directory, not an account: two stacks with different
    // names share no databases, even when both log in as the same user. The timings keep their
    // default values.
    std::unique_ptr<ChatClientStack> makeStack(const QString& name) {
        ChatTimings t;
        return std::make_unique<ChatClientStack>(*env, dir.filePath(name), t);
    }

    // Returns void because ASSERT_TRUE leaves its function with a plain return.
    void loginBoth() {
        ASSERT_TRUE(alice->login(QStringLiteral("alice"), kPassword));
        ASSERT_TRUE(bob->login(QStringLiteral("bob"), kPassword));
    }

    // Members are destroyed in reverse order, so this order matters: both clients go first, then
    // the server environment they refer to, and the directory with the database files last.
    QTemporaryDir dir;
    std::unique_ptr<ChatServerEnv> env;
    // Points into env, which owns the object; it is valid only as long as env is.
    TestChatServer* chatServer = nullptr;
    std::unique_ptr<ChatClientStack> alice;
    std::unique_ptr<ChatClientStack> bob;
};

// ---- Text and statuses -------------------------------------------------------------------------

TEST_F(ChatEngineTest, TextGoesEndToEndAndItsStatusMovesToRead) {
    loginBoth();
    // Connected before the send, because a spy counts only the signals raised after its
    // construction.
    QSignalSpy changed(&alice->chat(), &ChatProvider::changed);
    // Addressed as "Bob" but looked up as "bob" below: both spellings have to lead to the same
    // conversation.
    QCoro::waitFor(alice->chat().sendMessage(QStringLiteral("Bob"), QStringLiteral("hallo bob")));

    // No waiting here: the local copy must already be in the list when the send task has finished,
    // whatever the server does.
    const auto echo = byBody(alice->chat(), QStringLiteral("bob"), QStringLiteral("hallo bob"));
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->fromJid(), alice->jid());
    EXPECT_GE(changed.count(), 1);

    ASSERT_TRUE(waitUntil([&] {
        return byBody(bob->chat(), QStringLiteral("alice"), QStringLiteral("hallo bob")).has_value();
    }));
    const auto got = byBody(bob->chat(), QStringLiteral("alice"), QStringLiteral("hallo bob"));
    EXPECT_EQ(got->id(), echo->id());
    EXPECT_EQ(got->type(), MessageType::text);
    EXPECT_EQ(got->fromJid(), alice->jid());
    EXPECT_EQ(unread(bob->chat(), QStringLiteral("alice")), 1);
    // Times stay UTC in the engine; local time is made where a person sees it.
    EXPECT_EQ(echo->timestamp().timeSpec(), Qt::UTC);
    EXPECT_EQ(got->timestamp().timeSpec(), Qt::UTC);
    EXPECT_EQ(bob->chat().getConversation(alice->jid())->lastActivity().timeSpec(), Qt::UTC);

    // The server acknowledged to a recipient who is online: delivered.
    ASSERT_TRUE(waitUntil([&] {
        // This has to be seen before Bob opens the conversation. The check is for equality, and
        // once the read receipt is in, the status has moved past delivered and the wait would run
        // out.
        return byId(alice->chat(), QStringLiteral("bob"), echo->id())->status() == MessageStatus::delivered;
    }));
    // Bob opens the conversation: unread 0, and the read receipt turns Alice's copy to read.
    bob->chat().setCurrentChatJid(normalizeJid(QStringLiteral("alice")));
    // Checked without waiting: opening the conversation clears the counter at once, while the
    // receipt to Alice still has to travel.
    EXPECT_EQ(unread(bob->chat(), QStringLiteral("alice")), 0);
    ASSERT_TRUE(waitUntil([&] {
        return byId(alice->chat(), QStringLiteral("bob"), echo->id())->status() == MessageStatus::read;
    }));
    // Bob's answer reaches Alice over the session Bob now has.
    QCoro::waitFor(bob->chat().sendMessage(QStringLiteral("alice"), QStringLiteral("hallo alice")));
    ASSERT_TRUE(waitUntil([&] {
        return byBody(alice->chat(), QStringLiteral("bob"), QStringLiteral("hallo alice")).has_value();
    }));
}

// A live message is stored, then its session is saved, then it is shown. The history may be
// loaded from the store in between (the restore of the backup does so after a login): the
// message then shows once, and still counts as unread.
TEST_F(ChatEngineTest, ALiveMessageShowsOnceWhenTheHistoryIsLoadedWhileItsSessionIsSaved) {
    loginBoth();
    QCoro::waitFor(bob->chat().sendMessage(QStringLiteral("alice"), QStringLiteral("eins")));
    ASSERT_TRUE(waitUntil([&] { return byBody(alice->chat(), QStringLiteral("bob"), QStringLiteral("eins")).has_value(); }));
    const QString support = dir.filePath(QStringLiteral("alice/support"));
    // Counts message rows straight from Alice's database files, past the engine, so the test can
    // tell "stored" from "shown". A file that can't be opened or queried adds 0, and callers
    // therefore poll until the number has grown.
    const auto storedRows = [&] {
        int count = 0;
        for (const QString& name : QDir(support).entryList({QStringLiteral("messages_v1_*.db")}, QDir::Files)) {
            sqlite3* db = nullptr;
            // Opened read-only so that the probe can't alter or create a database the engine is
            // using.
            if (sqlite3_open_v2(QFile::encodeName(support + QLatin1Char('/') + name).constData(), &db,
                                SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
                // Waits up to 1000 ms for a lock held by the engine before a query gives up as
                // busy.
                sqlite3_busy_timeout(db, 1000);
                sqlite3_stmt* stmt = nullptr;
                if (sqlite3_prepare_v2(db, "SELECT count(*) FROM messages", -1, &stmt, nullptr) == SQLITE_OK &&
                    sqlite3_step(stmt) == SQLITE_ROW) {
                    count += sqlite3_column_int(stmt, 0);
                }
                // Finalizing a null statement does nothing, so this also covers a failed prepare.
                // It must come before the close, which refuses while a statement is still open.
                sqlite3_finalize(stmt);
            }
            // Runs after a failed open as well, since SQLite usually hands out a handle even then
            // and that handle needs closing.
            sqlite3_close(db);
        }
        return count;
    };
    // A count of 0 could also mean the file was not readable at that moment. The baseline is taken
    // only once "eins" is visible as a row, so that growth beyond it means "zwei".
    ASSERT_TRUE(waitUntil([&] { return storedRows() >= 1; }));
    const int before = storedRows();

    // The key store is held by another writer, so Alice's session save waits.
    sqlite3* keys = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(support + QStringLiteral("/signal_keys_v2.db")).constData(), &keys), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(keys, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    QCoro::waitFor(bob->chat().sendMessage(QStringLiteral("alice"), QStringLiteral("zwei")));
    // The result is kept rather than asserted on the spot. An ASSERT that failed here would leave
    // the test with the exclusive lock still held and the connection open, so the checks come
    // after the close.
    const bool stored = waitUntil([&] { return storedRows() > before; });
    // Stored, its session not yet saved: the history is loaded now.
    const bool notShownYet = !byBody(alice->chat(), QStringLiteral("bob"), QStringLiteral("zwei")).has_value();
    if (stored) QCoro::waitFor(alice->chat().loadLocalHistory());
    // Nothing was written in this transaction; the commit only gives up the lock, and with it
    // Alice's session save can go ahead.
    sqlite3_exec(keys, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(keys);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(notShownYet);

    ASSERT_TRUE(waitUntil([&] { return byBody(alice->chat(), QStringLiteral("bob"), QStringLiteral("zwei")).has_value(); }));
    // Whatever else comes: every message once, in both lists.
    QCoro::waitFor(bob->chat().sendMessage(QStringLiteral("alice"), QStringLiteral("drei")));
    ASSERT_TRUE(waitUntil([&] { return byBody(alice->chat(), QStringLiteral("bob"), QStringLiteral("drei")).has_value(); }));
    // Joins the bodies so that one comparison covers count, order and duplicates: a message shown
    // twice would read "eins,zwei,zwei,drei".
    const auto bodies = [](const QList<Message>& list) {
        QStringList out;
        for (const Message& m : list) out << m.body();
        return out.join(QLatin1Char(',')).toStdString();
    };
    EXPECT_EQ(bodies(alice->chat().getMessagesForConversation(normalizeJid(QStringLiteral("bob")))), "eins,zwei,drei");
    ASSERT_TRUE(alice->chat().getConversation(normalizeJid(QStringLiteral("bob"))).has_value());
    EXPECT_EQ(bodies(alice->chat().getConversation(normalizeJid(QStringLiteral("bob")))->messages()), "eins,zwei,drei");
    // Alice never opens the conversation, so each of the three texts counts. 2 would mean that
    // loading the history took "zwei" as already read, 4 that it was counted twice.
    EXPECT_EQ(unread(alice->chat(), QStringLiteral("bob")), 3);
}

TEST_F(ChatEngineTest, TwoTextsInOneMillisecondKeepTwoIds) {
    loginBoth();
    // Both tasks are started before either is awaited. QCoro tasks run at once up to their first
    // suspension, so the second send begins while the first may still be under way. That makes
    // equal clock readings likely and lets both sends need Bob's key bundle at the same time.
    auto first = alice->chat().sendMessage(QStringLiteral("bob"), QStringLiteral("eins"));
    auto second = alice->chat().sendMessage(QStringLiteral("bob"), QStringLiteral("zwei"));
    QCoro::waitFor(std::move(first));
    QCoro::waitFor(std::move(second));
    ASSERT_TRUE(waitUntil([&] {
        return byBody(bob->chat(), QStringLiteral("alice"), QStringLiteral("eins")) &&
               byBody(bob->chat(), QStringLiteral("alice"), QStringLiteral("zwei"));
    }));
    const auto a = byBody(alice->chat(), QStringLiteral("bob"), QStringLiteral("eins"));
    const auto b = byBody(alice->chat(), QStringLiteral("bob"), QStringLiteral("zwei"));
    EXPECT_NE(a->id(), b->id());
    bool ok = false;
    // The id may be moved on to stay unique but must still parse as a whole number; a suffix such
    // as "-2" would make ok false.
    a->id().toLongLong(&ok);  // still the decimal text of epoch milliseconds
    EXPECT_TRUE(ok);
    // One bundle request for both sends.
    EXPECT_EQ(env->server.receivedFrames(QStringLiteral("alice"), QStringLiteral("keys_bundle")).size(), 1);
}

// ---- Every kind of message ---------------------------------------------------------------------

TEST_F(ChatEngineTest, EveryKindArrivesWithItsTypeAndMetadata) {
    loginBoth();
    ChatProvider& a = alice->chat();
    ChatProvider& b = bob->chat();
    const QString bobJid = normalizeJid(QStringLiteral("bob"));
    const QString aliceJid = normalizeJid(QStringLiteral("alice"));

    QCoro::waitFor(a.sendMessage(bobJid, QStringLiteral("original")));
    ASSERT_TRUE(waitUntil([&] { return byBody(b, aliceJid, QStringLiteral("original")).has_value(); }));
    // A copy, because Bob's list goes on changing while the reply and the reaction below still
    // need this message.
    const Message original = *byBody(b, aliceJid, QStringLiteral("original"));

    // Reply from Bob.
    QCoro::waitFor(b.sendReply(aliceJid, QStringLiteral("antwort"), original));
    ASSERT_TRUE(waitUntil([&] { return byBody(a, bobJid, QStringLiteral("antwort")).has_value(); }));
    const Message reply = *byBody(a, bobJid, QStringLiteral("antwort"));
    EXPECT_EQ(reply.replyToId().value_or(QString()), original.id());
    ASSERT_TRUE(reply.metadata());
    EXPECT_EQ(json::string(*reply.metadata(), "replyFallbackText"), QStringLiteral("original"));
    // The fallback names the sender by user name, "alice", whereas fromJid holds the full jid.
    EXPECT_EQ(json::string(*reply.metadata(), "replyFallbackSender"), QStringLiteral("alice"));

    // Vapor with a lifetime.
    QCoro::waitFor(a.sendVaporMessage(bobJid, QStringLiteral("geheim"), 30));
    ASSERT_TRUE(waitUntil([&] {
        // Found by its kind and not by its body: the text of such a message is read through
        // vaporDisplayText.
        return findMessage(b, aliceJid, [](const Message& m) { return m.isVapor(); }).has_value();
    }));
    const Message vapor = *findMessage(b, aliceJid, [](const Message& m) { return m.isVapor(); });
    EXPECT_EQ(vapor.vaporDisplayText(), QStringLiteral("geheim"));
    EXPECT_EQ(vapor.vaporTimerSeconds(), 30);

    // Forward: the peer receives an ordinary message; the echo carries the forward marks.
    QCoro::waitFor(a.forwardMessage(bobJid, reply));
    // The body can't tell the two apart: "antwort" is now in Alice's list twice, as the reply and
    // as the forward. Only the metadata marks the forward, and from here on its id identifies it.
    const auto fwdEcho = findMessage(a, bobJid, [](const Message& m) {
        return m.metadata() && json::boolean(*m.metadata(), "forwarded");
    });
    ASSERT_TRUE(fwdEcho);
    EXPECT_EQ(json::string(*fwdEcho->metadata(), "originalFrom"), bobJid);
    ASSERT_TRUE(waitUntil([&] { return byId(b, aliceJid, fwdEcho->id()).has_value(); }));

    // Reaction from Bob on Alice's original.
    QCoro::waitFor(b.sendReaction(aliceJid, original.id(), SignalReaction::zap));
    // Bob's own copy shows the reaction as soon as the send is done. Reactions are kept by user
    // name, so the key is "bob" and not his jid.
    EXPECT_EQ(byId(b, aliceJid, original.id())->reactions().value(QStringLiteral("bob")), QStringLiteral("⚡"));
    ASSERT_TRUE(waitUntil([&] {
        return byId(a, bobJid, original.id())->reactions().value(QStringLiteral("bob")) == QStringLiteral("⚡");
    }));
    // No bubble of its own.
    EXPECT_FALSE(findMessage(a, bobJid, [](const Message& m) { return m.isReaction(); }));
}

// The bytes at a file address, fetched over TLS from the test server.
QByteArray fetch(ChatServerEnv& env, const QString& url, const QString& token) {
    // The manager lives only for this one request, so the body has to be read out before the
    // function returns.
    QNetworkAccessManager nam;
    QNetworkRequest request{QUrl(url)};
    // Carries the TLS settings the test server hands to its clients; the request has to have them
    // before it is started.
    request.setSslConfiguration(env.server.clientTlsConfiguration());
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QNetworkReply* reply = nam.get(request);
    // The result is not checked here. If the wait runs out, the body is whatever has arrived so
    // far, and the caller's comparison with the uploaded bytes fails.
    waitUntil([&] { return reply->isFinished(); });
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return body;
}

TEST_F(ChatEngineTest, FilesAndVoiceMessagesAreUploadedSentAndFetchedBack) {
    loginBoth();
    ChatProvider& a = alice->chat();
    ChatProvider& b = bob->chat();
    const QString bobJid = normalizeJid(QStringLiteral("bob"));
    const QString aliceJid = normalizeJid(QStringLiteral("alice"));
    // The length is given by hand: 8 bytes of signature, 19 of text and the closing zero make 28,
    // and fileSize is compared with that. The bytes are no decodable picture, so the image type
    // has to follow from the MIME type or the name.
    const QByteArray png("\x89PNG\r\n\x1a\nnot really an image", 28);
    QCoro::waitFor(a.sendFileMessage(bobJid, png, QStringLiteral("bild.png"), QStringLiteral("image/png")));
    const auto echo = findMessage(a, bobJid, [](const Message& m) { return m.type() == MessageType::image; });
    ASSERT_TRUE(echo);
    ASSERT_TRUE(waitUntil([&] { return byId(b, aliceJid, echo->id()).has_value(); }));
    const Message got = *byId(b, aliceJid, echo->id());
    EXPECT_EQ(got.type(), MessageType::image);
    ASSERT_TRUE(got.metadata());
    EXPECT_EQ(json::string(*got.metadata(), "fileName"), QStringLiteral("bild.png"));
    EXPECT_EQ(json::integer(*got.metadata(), "fileSize", -1), png.size());
    // Fetched with Bob's token: the receiver must be able to load the file with his own login, and
    // get back exactly the bytes Alice uploaded.
    EXPECT_EQ(fetch(*env, json::string(*got.metadata(), "fileUrl"), bob->token()), png);

    // 16 bytes of header text and 64 zero bytes make 80. The zeros would show up any step that
    // treats the content as a C string and cuts it short.
    const QByteArray wav = QByteArray("RIFF....WAVEfmt ") + QByteArray(64, '\0');
    QCoro::waitFor(a.sendVoiceMessage(bobJid, wav, 3));
    const auto voice = findMessage(a, bobJid, [](const Message& m) { return m.type() == MessageType::audio; });
    ASSERT_TRUE(voice);
    EXPECT_EQ(json::string(*voice->metadata(), "fileType"), QStringLiteral("audio/wav"));
    EXPECT_TRUE(json::string(*voice->metadata(), "fileName").startsWith(QStringLiteral("voice_")));
    ASSERT_TRUE(waitUntil([&] { return byId(b, aliceJid, voice->id()).has_value(); }));
    const Message heard = *byId(b, aliceJid, voice->id());
    EXPECT_EQ(heard.type(), MessageType::audio);
    EXPECT_EQ(json::integer(*heard.metadata(), "duration", -1), 3);
    EXPECT_EQ(fetch(*env, json::string(*heard.metadata(), "fileUrl"), bob->token()), wav);
}

// ---- Offline -----------------------------------------------------------------------------------

TEST_F(ChatEngineTest, MessagesForAnOfflineUserQueueAndArriveOnceInOrder) {
    loginBoth();
    // Bob has logged in once before this, so his keys are known to the server and Alice can
    // encrypt for him while he is away.
    bob->logout();
    for (int i = 1; i <= 3; ++i) {
        QCoro::waitFor(alice->chat().sendMessage(QStringLiteral("bob"), QStringLiteral("offline %1").arg(i)));
    }
    ASSERT_TRUE(waitUntil([&] { return chatServer->messagesBetween("alice", "bob").size() == 3; }));
    // All three must have gone into the queue; one delivered live would mean Bob was still
    // connected, and the test would no longer cover the offline path.
    for (const auto& m : chatServer->messagesBetween("alice", "bob")) EXPECT_FALSE(m.deliveredLive);
    // Queued on the server: acknowledged as sent, not delivered.
    ASSERT_TRUE(waitUntil([&] {
        const auto m = byBody(alice->chat(), QStringLiteral("bob"), QStringLiteral("offline 3"));
        return m && m->status() == MessageStatus::sent;
    }));

    ASSERT_TRUE(bob->login(QStringLiteral("bob"), kPassword));
    ASSERT_TRUE(waitUntil([&] {
        return bob->chat().getMessagesForConversation(normalizeJid(QStringLiteral("alice"))).size() == 3;
    }));
    const auto list = bob->chat().getMessagesForConversation(normalizeJid(QStringLiteral("alice")));
    EXPECT_EQ(list[0].body(), QStringLiteral("offline 1"));
    EXPECT_EQ(list[1].body(), QStringLiteral("offline 2"));
    EXPECT_EQ(list[2].body(), QStringLiteral("offline 3"));
    EXPECT_EQ(unread(bob->chat(), QStringLiteral("alice")), 3);

    // Another catch-up brings nothing twice.
    const int before = chatServer->catchUpRequests(QStringLiteral("bob"));
    bob->chat().requestMessagesSince(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return chatServer->catchUpRequests(QStringLiteral("bob")) > before; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(waitUntil([&] { return bob->chat().lastSince().has_value(); }));
    EXPECT_EQ(bob->chat().getMessagesForConversation(normalizeJid(QStringLiteral("alice"))).size(), 3);
}

TEST_F(ChatEngineTest, SendsWhileOfflineWaitInTheOutboxAndGoOutOnTheNextConnection) {
    loginBoth();
    // Alice loses the server: the text waits in her outbox.
    env->server.setRefuseConnections(true);
    env->server.dropUser(QStringLiteral("alice"));
    ASSERT_TRUE(waitUntil([&] { return env->server.connectionCount(QStringLiteral("alice")) == 0; }));
    // The server and the client each notice the lost connection in their own time. Sending before
    // Alice's side knows would test a lost frame and not the outbox.
    ASSERT_TRUE(waitUntil([&] { return !alice->authenticated(); }));
    QCoro::waitFor(alice->chat().sendMessage(QStringLiteral("bob"), QStringLiteral("später")));
    const auto echo = byBody(alice->chat(), QStringLiteral("bob"), QStringLiteral("später"));
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->status(), MessageStatus::sending);
    EXPECT_TRUE(chatServer->messagesBetween("alice", "bob").isEmpty());

    // The server is back: the client reconnects by itself and the flush sends the text.
    env->server.setRefuseConnections(false);
    ASSERT_TRUE(waitUntil([&] {
        return byBody(bob->chat(), QStringLiteral("alice"), QStringLiteral("später")).has_value();
    }));
    ASSERT_TRUE(waitUntil([&] {
        const auto m = byId(alice->chat(), QStringLiteral("bob"), echo->id());
        // Compared with >= because Bob is online and the status may have moved from sent to
        // delivered between two polls. This relies on the statuses being declared in the order of
        // their progress.
        return m && m->status() >= MessageStatus::sent;
    }));
    // One stored message shows that the flush sent the text once, not again for each attempt to
    // connect.
    EXPECT_EQ(chatServer->messagesBetween("alice", "bob").size(), 1);
}

TEST_F(ChatEngineTest, TextsLostWithTheConnectionGoOutAgainInOrderUntilAcknowledged) {
    loginBoth();
    // The frames reach a connection that dies before the server takes them: no acknowledgement.
    chatServer->setLoseMessages(true);
    QCoro::waitFor(alice->chat().sendMessage(QStringLiteral("bob"), QStringLiteral("verloren 1")));
    QCoro::waitFor(alice->chat().sendMessage(QStringLiteral("bob"), QStringLiteral("verloren 2")));
    ASSERT_TRUE(waitUntil([&] {
        // The frames are counted where the server receives them, before the chat part discards
        // them. Two frames prove that the texts really left the client.
        return env->server.receivedFrames(QStringLiteral("alice"), QStringLiteral("encrypted_message")).size() == 2;
    }));
    for (const QString& text : {QStringLiteral("verloren 1"), QStringLiteral("verloren 2")}) {
        EXPECT_EQ(byBody(alice->chat(), QStringLiteral("bob"), text)->status(), MessageStatus::sending);
    }
    // Switched off before the drop: the client sends the unacknowledged texts again on its next
    // connection, and those copies must be kept.
    chatServer->setLoseMessages(false);
    env->server.dropUser(QStringLiteral("alice"));
    // Ensures that "neu 3" is written while the connection is known to be down.
    ASSERT_TRUE(waitUntil([&] { return !alice->authenticated(); }));
    // Written while the connection is down, and right after it is back: both go out behind
    // the two older ones.
    QCoro::waitFor(alice->chat().sendMessage(QStringLiteral("bob"), QStringLiteral("neu 3")));
    ASSERT_TRUE(waitUntil([&] { return alice->authenticated(); }));
    QCoro::waitFor(alice->chat().sendMessage(QStringLiteral("bob"), QStringLiteral("neu 4")));
    const QStringList expected = {QStringLiteral("verloren 1"), QStringLiteral("verloren 2"),
                                  QStringLiteral("neu 3"), QStringLiteral("neu 4")};
    ASSERT_TRUE(waitUntil([&] {
        // Waits for the count alone and leaves the order to the comparison below, so that a wrong
        // order is reported with both lists and not as a mere timeout.
        return bob->chat().getMessagesForConversation(alice->jid()).size() == expected.size();
    }));
    QStringList got;
    for (const Message& m : bob->chat().getMessagesForConversation(alice->jid())) got << m.body();
    EXPECT_EQ(got, expected);
    ASSERT_TRUE(waitUntil([&] {
        for (const QString& text : expected) {
            const auto m = byBody(alice->chat(), QStringLiteral("bob"), text);
            if (!m || m->status() < MessageStatus::sent) return false;
        }
        return true;
    }));
    // Acknowledged rows have left the outbox: a new start sends nothing again.
    const auto stored = chatServer->messagesBetween("alice", "bob").size();
    EXPECT_EQ(stored, expected.size());
    alice->restart();
    ASSERT_TRUE(alice->login(QStringLiteral("alice"), kPassword));
    // Runs the outbox once more on purpose. Any row left behind would be sent now, ahead of
    // "danach", and the server would then hold more than 4 + 1 = 5 texts.
    QCoro::waitFor(alice->chat()._flushOutbox());
    QCoro::waitFor(alice->chat().sendMessage(QStringLiteral("bob"), QStringLiteral("danach")));
    ASSERT_TRUE(waitUntil([&] {
        return byBody(bob->chat(), QStringLiteral("alice"), QStringLiteral("danach")).has_value();
    }));
    EXPECT_EQ(chatServer->messagesBetween("alice", "bob").size(), expected.size() + 1);
    EXPECT_EQ(bob->chat().getMessagesForConversation(alice->jid()).size(), expected.size() + 1);
}

TEST_F(ChatEngineTest, QueuedTextsSurviveARestartAndGoOutAtTheNextLogin) {
    loginBoth();
    alice->logout();
    // Logged out: the engine still knows whose store it uses and queues.
    alice->chat().setCurrentUser(QStringLiteral("alice"));
    QCoro::waitFor(alice->chat().sendMessage(QStringLiteral("bob"), QStringLiteral("aus dem Ausgang")));
    // From here the text has to come from the outbox stored in Alice's databases. No flush is
    // called by the test, so the login itself must set it going.
    alice->restart();
    ASSERT_TRUE(alice->login(QStringLiteral("alice"), kPassword));
    ASSERT_TRUE(waitUntil([&] {
        return byBody(bob->chat(), QStringLiteral("alice"), QStringLiteral("aus dem Ausgang")).has_value();
    }));
    ASSERT_TRUE(waitUntil([&] {
        const auto m = byBody(alice->chat(), QStringLiteral("bob"), QStringLiteral("aus dem Ausgang"));
        return m && m->status() >= MessageStatus::sent;
    }));
}

TEST_F(ChatEngineTest, HistoryAndDraftsFollowTheUserToASecondDevice) {
    ASSERT_TRUE(alice->login(QStringLiteral("alice"), kPassword, true));
    ASSERT_TRUE(bob->login(QStringLiteral("bob"), kPassword));
    QCoro::waitFor(alice->chat().sendMessage(QStringLiteral("bob"), QStringLiteral("gesichert")));
    ASSERT_TRUE(waitUntil([&] {
        return byBody(bob->chat(), QStringLiteral("alice"), QStringLiteral("gesichert")).has_value();
    }));
    QCoro::waitFor(alice->chat().merkeEntwurf(QStringLiteral("bob"), QStringLiteral("halb geschrieben")));
    // Stored under "bob" and read under "bob@x": the part after the @ makes no difference to which
    // draft is found.
    EXPECT_EQ(alice->chat().entwurfFuer(QStringLiteral("bob@x"))->text, QStringLiteral("halb geschrieben"));

    // The first device's backup reaches the server after a short wait of its own.
    ASSERT_TRUE(waitUntil([&] { return !env->keys->backupEntries(QStringLiteral("alice")).isEmpty(); }));

    // A second device of Alice, with its own (empty) databases.
    auto second = makeStack(QStringLiteral("alice-2"));
    ASSERT_TRUE(second->login(QStringLiteral("alice"), kPassword, true));
    // Read without waiting: the history must be in place by the time the login returns. The draft
    // below is allowed to come later and is polled.
    const auto restored = byBody(second->chat(), QStringLiteral("bob"), QStringLiteral("gesichert"));
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->fromJid(), normalizeJid(QStringLiteral("alice")));
    ASSERT_TRUE(waitUntil([&] { return second->chat().entwurfFuer(QStringLiteral("bob")).has_value(); }));
    EXPECT_EQ(second->chat().entwurfFuer(QStringLiteral("bob"))->text, QStringLiteral("halb geschrieben"));
    // The capitals check that the search ignores case. Both devices hold this text by now, and
    // still it may be listed only once.
    const auto hits = QCoro::waitFor(second->chat().sucheUeberGeraete(QStringLiteral("GESICHERT")));
    ASSERT_EQ(hits.size(), 1);
}

// ---- Restart -----------------------------------------------------------------------------------

TEST_F(ChatEngineTest, RestartBringsConversationsBackAndTheSessionGoesOn) {
    loginBoth();
    QCoro::waitFor(alice->chat().sendMessage(QStringLiteral("bob"), QStringLiteral("vor dem Neustart")));
    ASSERT_TRUE(waitUntil([&] {
        return byBody(bob->chat(), QStringLiteral("alice"), QStringLiteral("vor dem Neustart")).has_value();
    }));
    // Copied before the restart, which replaces the engine's lists; its id is still needed
    // afterwards to check the reply.
    const Message target = *byBody(bob->chat(), QStringLiteral("alice"), QStringLiteral("vor dem Neustart"));
    QCoro::waitFor(bob->chat().sendReply(QStringLiteral("alice"), QStringLiteral("antwort"), target));
    QCoro::waitFor(bob->chat().sendReaction(QStringLiteral("alice"), target.id(), SignalReaction::burn));
    ASSERT_TRUE(waitUntil([&] {
        return byBody(alice->chat(), QStringLiteral("bob"), QStringLiteral("antwort")).has_value();
    }));

    bob->restart();
    ASSERT_TRUE(bob->login(QStringLiteral("bob"), kPassword));
    // No polling after the login: text, reaction and reply must have been loaded from Bob's own
    // store when it returns.
    const auto back = byBody(bob->chat(), QStringLiteral("alice"), QStringLiteral("vor dem Neustart"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->reactions().value(QStringLiteral("bob")), QStringLiteral("🔥"));
    const auto reply = byBody(bob->chat(), QStringLiteral("alice"), QStringLiteral("antwort"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->replyToId().value_or(QString()), target.id());
    EXPECT_TRUE(bob->chat().getConversation(normalizeJid(QStringLiteral("alice"))).has_value());

    alice->restart();
    ASSERT_TRUE(alice->login(QStringLiteral("alice"), kPassword));
    EXPECT_TRUE(byBody(alice->chat(), QStringLiteral("bob"), QStringLiteral("antwort")).has_value());
    // Both sessions go on: no new bundle request, both directions decrypt.
    const int bundles = env->server.receivedFrames(QStringLiteral("alice"), QStringLiteral("keys_bundle")).size();
    QCoro::waitFor(alice->chat().sendMessage(QStringLiteral("bob"), QStringLiteral("nach dem Neustart")));
    ASSERT_TRUE(waitUntil([&] {
        return byBody(bob->chat(), QStringLiteral("alice"), QStringLiteral("nach dem Neustart")).has_value();
    }));
    QCoro::waitFor(bob->chat().sendMessage(QStringLiteral("alice"), QStringLiteral("auch hier")));
    ASSERT_TRUE(waitUntil([&] {
        return byBody(alice->chat(), QStringLiteral("bob"), QStringLiteral("auch hier")).has_value();
    }));
    EXPECT_EQ(env->server.receivedFrames(QStringLiteral("alice"), QStringLiteral("keys_bundle")).size(), bundles);
}

TEST_F(ChatEngineTest, ForwardMarkSurvivesARestartOfBothSides) {
    loginBoth();
    const QString bobJid = normalizeJid(QStringLiteral("bob"));
    const QString aliceJid = normalizeJid(QStringLiteral("alice"));
    QCoro::waitFor(bob->chat().sendMessage(aliceJid, QStringLiteral("weiterleiten")));
    ASSERT_TRUE(waitUntil([&] { return byBody(alice->chat(), bobJid, QStringLiteral("weiterleiten")).has_value(); }));
    const Message original = *byBody(alice->chat(), bobJid, QStringLiteral("weiterleiten"));

    QCoro::waitFor(alice->chat().forwardMessage(bobJid, original));
    const auto echo = findMessage(alice->chat(), bobJid, [](const Message& m) {
        return m.metadata() && json::boolean(*m.metadata(), "forwarded");
    });
    ASSERT_TRUE(echo);
    // The forward and the original have the same body in the same conversation, so after the
    // restarts only the id tells which one was loaded.
    const QString forwardId = echo->id();
    ASSERT_TRUE(waitUntil([&] { return byId(bob->chat(), aliceJid, forwardId).has_value(); }));

    bob->restart();
    ASSERT_TRUE(bob->login(QStringLiteral("bob"), kPassword));
    alice->restart();
    ASSERT_TRUE(alice->login(QStringLiteral("alice"), kPassword));

    // The sender's copy keeps its marks; the peer got an ordinary message with the body unchanged.
    const auto back = byId(alice->chat(), bobJid, forwardId);
    ASSERT_TRUE(back);
    ASSERT_TRUE(back->metadata());
    EXPECT_TRUE(json::boolean(*back->metadata(), "forwarded"));
    EXPECT_EQ(json::string(*back->metadata(), "originalFrom"), original.fromJid());
    // The mark holds the time of the original as UTC text, not the time of forwarding, so the
    // expected value is made with the same formatting helper.
    EXPECT_EQ(json::string(*back->metadata(), "originalTimestamp"), json::isoUtc(original.timestamp()));
    EXPECT_EQ(back->body(), QStringLiteral("weiterleiten"));
    const auto received = byId(bob->chat(), aliceJid, forwardId);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->body(), QStringLiteral("weiterleiten"));
    // The original stays unmarked on both sides.
    const auto originalBack = byId(alice->chat(), bobJid, original.id());
    ASSERT_TRUE(originalBack);
    // A message without metadata counts as unmarked: the left side is then false and the null
    // metadata is never dereferenced.
    EXPECT_FALSE(originalBack->metadata() && json::boolean(*originalBack->metadata(), "forwarded"));
}

TEST_F(ChatEngineTest, LoginAfterTheKeychainLostTheSealKeyEndsWithAnError) {
    loginBoth();
    // Gives Bob a session and stored data first, so the login below meets existing databases whose
    // key is gone and not a fresh start.
    QCoro::waitFor(alice->chat().sendMessage(QStringLiteral("bob"), QStringLiteral("vorher")));
    ASSERT_TRUE(waitUntil([&] {
        return byBody(bob->chat(), QStringLiteral("alice"), QStringLiteral("vorher")).has_value();
    }));

    // Created before the restart so that it catches the lines logged during the restart as well as
    // those of the login.
    LogCapture log;
    bob->restartWithEmptyKeychain();
    EXPECT_FALSE(bob->login(QStringLiteral("bob"), kPassword));  // ends instead of waiting for ever
    // Exactly one line: the missing key has to be reported, but not once for each attempt or
    // database. On a failure the whole captured log is printed.
    EXPECT_EQ(log.lines().filter(QStringLiteral("seal key is missing from the keychain")).size(), 1)
        << log.lines().join('\n').toStdString();
}

}  // namespace
}  // namespace brenvoly::testing
