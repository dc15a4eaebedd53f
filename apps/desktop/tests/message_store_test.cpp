// The message store against real SQLite files in a temporary folder.
#include "desktop/services/message_store.h"
#include "support/task_wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>
#include <sqlite3.h>
#include <sys/stat.h>

using namespace brenvoly;
using brenvoly::testing::waitTask;

namespace {

// Fixed start time in milliseconds for messages and the test clock. Offsets of a few milliseconds
// place a message exactly before, at or after a deletion.
const qint64 kBase = 1765874730000LL;

// Decodes UTF-8 explicitly because the literals hold umlauts and emoji.
QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Builds a text message with defaults for whatever a test does not care about. The status given
// here is not what comes back: a row saved as received reads as delivered.
Message message(const QString& id, qint64 ms, const QString& body = QStringLiteral("hallo"),
                const QString& from = QStringLiteral("alice@brenvoly.de"),
                const QString& to = QStringLiteral("bob@brenvoly.de")) {
    return Message(id, from, to, body, MessageType::text, QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC),
                   MessageStatus::sending);
}

// Reduces a result to its ids, so one comparison checks membership, count and order together.
QStringList ids(const QList<Message>& messages) {
    QStringList out;
    for (const Message& m : messages) {
        out.append(m.id());
    }
    return out;
}

// Direct access to a file for preparing and inspecting it beside the store.
class RawDb {
public:
    // Opens the file and creates it if it does not exist, which the upgrade tests use to lay down
    // an older schema before a store sees it. EXPECT is used because the fatal ASSERT macros
    // contain a return and do not compile in a constructor.
    explicit RawDb(const QString& path) { EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db_), SQLITE_OK); }
    ~RawDb() { sqlite3_close(db_); }
    // A failing ASSERT returns from this method only; the calling test is marked as failed but
    // runs on.
    void exec(const char* sql) {
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    }
    // Collects the first column of every row as text. Each value is copied at once, because
    // SQLite's text pointer is valid only until the next step or the finalize.
    QStringList column(const char* sql) {
        QStringList out;
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr), SQLITE_OK);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            out.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))));
        }
        sqlite3_finalize(stmt);
        return out;
    }

private:
    sqlite3* db_ = nullptr;
};

// GoogleTest builds a fresh fixture for every test, so each starts with an empty folder and the
// same clock value.
class MessageStoreTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    // A second call in the same test opens the same folder, which is how a restart is played. The
    // clock lambda holds `this`, so a store may not outlive the fixture; as a local of the test
    // body it is destroyed first.
    std::unique_ptr<MessageStore> makeStore() {
        return std::make_unique<MessageStore>(dir.path(), [this] { return now; });
    }

    // The folder and its files are deleted with the fixture.
    QTemporaryDir dir;
    // The store asks for this value through its clock, so assigning to it sets the time the next
    // deletion records.
    QDateTime now = QDateTime::fromMSecsSinceEpoch(kBase, Qt::UTC);
};

}  // namespace

TEST_F(MessageStoreTest, RoundTripsEveryStoredField) {
    auto store = makeStore();
    waitTask(store->setAccount(u("Alice")));
    // A reply travels inside the body: text, quoted text, quoted id and quoted sender are encoded
    // into one string. The store keeps that string and it is decoded on reading.
    const QString reply = Message::encodeReplyBody(u("ja 😀"), u("frage?"), u("m0"), u("bob"));
    const QString media = u(R"({"fileUrl":"https://x/f.png","fileName":"f.png","fileSize":12,"fileType":"image/png","type":"image"})");
    // Saved in the order m2, m1, m3 with times +2, +1, +3, so the expected m1, m2, m3 proves
    // sorting by timestamp and not by insertion.
    waitTask(store->save(u("bob@brenvoly.de"), message(u("m2"), kBase + 2, reply), u("sent")));
    waitTask(store->save(u("bob@brenvoly.de"), message(u("m1"), kBase + 1, u("erste \"Zeile\"\nzweite")), u("received")));
    waitTask(store->save(u("bob@brenvoly.de"), message(u("m3"), kBase + 3, media, u("bob@brenvoly.de"), u("alice@brenvoly.de")), u("received")));

    const QList<Message> got = waitTask(store->getForConversation(u("bob@brenvoly.de")));
    ASSERT_EQ(ids(got), (QStringList{u("m1"), u("m2"), u("m3")}));
    EXPECT_EQ(got[0].body(), u("erste \"Zeile\"\nzweite"));
    EXPECT_EQ(got[0].fromJid(), u("alice@brenvoly.de"));
    EXPECT_EQ(got[0].toJid(), u("bob@brenvoly.de"));
    EXPECT_EQ(got[0].timestamp().toMSecsSinceEpoch(), kBase + 1);
    EXPECT_EQ(got[0].timestamp().timeSpec(), Qt::UTC);  // local time only for display
    EXPECT_EQ(got[0].status(), MessageStatus::delivered);
    // Bodies come back through the body decoder.
    EXPECT_EQ(got[1].body(), u("ja 😀"));
    EXPECT_EQ(got[1].replyToId(), u("m0"));
    // The message was saved with MessageType::text; the image type is derived from the JSON in its
    // body.
    EXPECT_EQ(got[2].type(), MessageType::image);
    EXPECT_EQ(got[2].fromJid(), u("bob@brenvoly.de"));

    EXPECT_TRUE(waitTask(store->contains(u("bob@brenvoly.de"), u("m2"))));
    EXPECT_FALSE(waitTask(store->contains(u("bob@brenvoly.de"), u("zz"))));
    EXPECT_EQ(waitTask(store->conversationJids()), QStringList{u("bob@brenvoly.de")});
    // A limit keeps the newest messages but returns them oldest first: 2 out of m1, m2, m3 gives
    // m2, m3.
    EXPECT_EQ(ids(waitTask(store->getForConversation(u("bob@brenvoly.de"), 2))), (QStringList{u("m2"), u("m3")}));

    // Owner-only files, the write-ahead log included (checked while the store holds it open).
    for (const char* file : {"messages_v1_alice.db", "messages_v1_alice.db-wal"}) {
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path(u(file))).constData(), &info), 0) << file;
        // The mask drops the file type bits that stat reports beside the permissions.
        EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
    }

    // The store closes its file before the raw connection looks at the rows.
    store.reset();
    RawDb raw(path(u("messages_v1_alice.db")));
    // On disk the body is still the encoded reply, although reading it through the store gave only
    // the visible text.
    EXPECT_EQ(raw.column("SELECT body FROM messages WHERE id = 'm2'"), QStringList{reply});
    EXPECT_EQ(raw.column("SELECT direction FROM messages ORDER BY timestamp"),
              (QStringList{u("received"), u("sent"), u("received")}));
    EXPECT_EQ(raw.column("SELECT name FROM sqlite_master WHERE type = 'index' AND name = 'idx_messages_conv'").size(), 1);
    // WAL mode is recorded in the database file itself, so a new connection reports it without
    // setting it.
    EXPECT_EQ(raw.column("PRAGMA journal_mode"), QStringList{u("wal")});
}

TEST_F(MessageStoreTest, FirstCopyWinsPerConversation) {
    auto store = makeStore();
    waitTask(store->save(u("bob@x"), message(u("m"), kBase, u("erst")), u("sent")));
    // Saving an id again under the same conversation and direction raises no error and changes
    // nothing: the later text and time are dropped. Carol's copy is stored because the
    // conversation is part of the key.
    waitTask(store->save(u("bob@x"), message(u("m"), kBase + 5, u("später")), u("sent")));
    waitTask(store->save(u("carol@x"), message(u("m"), kBase, u("anderswo")), u("sent")));
    const auto bob = waitTask(store->getForConversation(u("bob@x")));
    ASSERT_EQ(bob.size(), 1);
    EXPECT_EQ(bob[0].body(), u("erst"));
    EXPECT_EQ(waitTask(store->getForConversation(u("carol@x"))).size(), 1);
}

TEST_F(MessageStoreTest, DeletionRefusesMessagesAsOldAsTheDeletion) {
    auto store = makeStore();
    waitTask(store->setAccount(u("alice")));
    waitTask(store->save(u("bob@x"), message(u("old"), kBase - 10), u("received")));
    // One queued entry for the conversation to be deleted and one for another, to show that only
    // the first goes.
    waitTask(store->enqueueOutbox(u("o1"), u("bob@x"), u("später senden"), now));
    waitTask(store->enqueueOutbox(u("o2"), u("carol@x"), u("bleibt"), now));
    waitTask(store->save(u("carol@x"), message(u("c1"), kBase - 10), u("received")));
    EXPECT_EQ(waitTask(store->deletedAt(u("bob@x"))), std::nullopt);

    waitTask(store->deleteConversation(u("bob@x")));

    // The recorded time comes from the injected clock, not from the newest message, which is 10 ms
    // older.
    EXPECT_EQ(waitTask(store->deletedAt(u("bob@x")))->toMSecsSinceEpoch(), kBase);
    EXPECT_TRUE(waitTask(store->getForConversation(u("bob@x"))).isEmpty());
    // The deletion time is an inclusive bound: kBase - 1 and kBase are refused, kBase + 1 is
    // stored. A refused save completes without an error, so contains has to be asked for the
    // outcome.
    struct Case {
        const char* id;
        qint64 ms;
        bool stored;
    } cases[] = {{"older", kBase - 1, false}, {"same", kBase, false}, {"newer", kBase + 1, true}};
    for (const auto& c : cases) {
        waitTask(store->save(u("bob@x"), message(u(c.id), c.ms), u("received")));
        EXPECT_EQ(waitTask(store->contains(u("bob@x"), u(c.id))), c.stored) << c.id;
    }
    // The deletion also took o1, the text still queued for bob; otherwise it would be sent into a
    // conversation the user has removed.
    const auto outbox = waitTask(store->getOutbox());
    ASSERT_EQ(outbox.size(), 1);
    EXPECT_EQ(outbox[0].clientId, u("o2"));
    EXPECT_EQ(waitTask(store->getForConversation(u("carol@x"))).size(), 1);

    // A later deletion replaces the earlier record.
    now = now.addMSecs(100);
    // The clock now stands at kBase + 100, so the message at kBase + 1, which had survived as
    // newer than the first deletion, goes with this one.
    waitTask(store->deleteConversation(u("bob@x")));
    EXPECT_EQ(waitTask(store->deletedAt(u("bob@x")))->toMSecsSinceEpoch(), kBase + 100);
    EXPECT_FALSE(waitTask(store->contains(u("bob@x"), u("newer"))));

    waitTask(store->save(u("carol@x"), message(u("c2"), kBase + 1), u("received")));
    // The direction is passed too because it belongs to a message's key; c1 was saved as received.
    waitTask(store->deleteMessage(u("carol@x"), u("c1"), u("received")));
    EXPECT_EQ(ids(waitTask(store->getForConversation(u("carol@x")))), QStringList{u("c2")});
}

TEST_F(MessageStoreTest, DeletingAConversationIsAllOrNothing) {
    auto store = makeStore();
    waitTask(store->setAccount(u("alice")));
    waitTask(store->save(u("bob@x"), message(u("m1"), kBase - 10), u("received")));
    waitTask(store->enqueueOutbox(u("o1"), u("bob@x"), u("text"), now));
    {
        // The deletion record cannot be written: the whole deletion must not happen.
        RawDb raw(path(u("messages_v1_alice.db")));
        // A trigger is part of the file's schema, so it acts on the store's own connection even
        // though this one set it up and is closed again before the deletion.
        raw.exec("CREATE TRIGGER refuse BEFORE INSERT ON deleted_conversations "
                 "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    // The deletion touches three tables, and the checks after it look at each: the message and the
    // queued entry are still there, and no deletion time was recorded. A partial result would lose
    // texts or refuse later saves.
    EXPECT_THROW(waitTask(store->deleteConversation(u("bob@x"))), MessageStoreError);
    EXPECT_TRUE(waitTask(store->contains(u("bob@x"), u("m1"))));
    EXPECT_EQ(waitTask(store->getOutbox()).size(), 1);
    EXPECT_EQ(waitTask(store->deletedAt(u("bob@x"))), std::nullopt);
}

TEST_F(MessageStoreTest, OutboxKeepsQueueOrder) {
    auto store = makeStore();
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(kBase, Qt::UTC);
    // Entries are queued out of time order, c at 3, a at 1, b1 and b2 at 2, so insertion order
    // alone cannot give the expected list.
    waitTask(store->enqueueOutbox(u("c"), u("bob@x"), u("drei"), t.addMSecs(3)));
    waitTask(store->enqueueOutbox(u("a"), u("bob@x"), u("eins"), t.addMSecs(1)));
    waitTask(store->enqueueOutbox(u("b1"), u("carol@x"), u("zwei"), t.addMSecs(2)));
    waitTask(store->enqueueOutbox(u("b2"), u("carol@x"), u("zwei-b"), t.addMSecs(2)));
    // The client id alone identifies a queued entry. This second "a" is dropped even though
    // recipient, text and time differ, and the checks below still find "eins" for bob.
    waitTask(store->enqueueOutbox(u("a"), u("dave@x"), u("doppelt"), t.addMSecs(9)));
    auto outbox = waitTask(store->getOutbox());
    QStringList order;
    for (const auto& e : outbox) {
        order.append(e.clientId);
    }
    // Sorted by creation time; b1 and b2 share a time and keep the order in which they were
    // queued.
    EXPECT_EQ(order, (QStringList{u("a"), u("b1"), u("b2"), u("c")}));
    EXPECT_EQ(outbox[0].body, u("eins"));
    EXPECT_EQ(outbox[0].toJid, u("bob@x"));
    EXPECT_EQ(outbox[0].createdAt.toMSecsSinceEpoch(), kBase + 1);
    waitTask(store->dequeueOutbox(u("b1")));
    EXPECT_EQ(waitTask(store->getOutbox()).size(), 3);
}

TEST_F(MessageStoreTest, AccountSwitchNeverMixesFiles) {
    auto store = makeStore();
    waitTask(store->setAccount(u("alice")));
    // Started without waiting: they were called for alice and finish on alice's file.
    auto a1 = store->save(u("bob@x"), message(u("for-alice"), kBase), u("sent"));
    // The target file has to be fixed when the method is called, not when the worker gets to it,
    // because the account changes before either task is awaited.
    auto a2 = store->enqueueOutbox(u("oa"), u("bob@x"), u("alice outbox"), now);
    waitTask(store->setAccount(u("Zoe")));
    // The account name is kept in lower case, which is why "ALICE" further down reaches alice's
    // file again.
    EXPECT_EQ(store->account(), u("zoe"));
    auto z1 = store->save(u("bob@x"), message(u("for-zoe"), kBase), u("sent"));
    // Started right after a save that nobody has awaited. It must still see that row, and only
    // that one, though alice's message has the same conversation and time.
    auto zRead = store->getForConversation(u("bob@x"));
    waitTask(std::move(a1));
    waitTask(std::move(a2));
    waitTask(std::move(z1));
    EXPECT_EQ(ids(waitTask(std::move(zRead))), QStringList{u("for-zoe")});
    // The outbox lives in the account's file as well, so alice's queued entry is not visible to
    // zoe.
    EXPECT_TRUE(waitTask(store->getOutbox()).isEmpty());

    // Names differing only in case are one account; the same account changes nothing.
    waitTask(store->setAccount(u("ALICE")));
    EXPECT_EQ(ids(waitTask(store->getForConversation(u("bob@x")))), QStringList{u("for-alice")});
    waitTask(store->setAccount(u("alice")));
    // The entry queued just before the switch did land in alice's file.
    EXPECT_EQ(waitTask(store->getOutbox()).size(), 1);
    EXPECT_TRUE(QFileInfo::exists(path(u("messages_v1_alice.db"))));
    EXPECT_TRUE(QFileInfo::exists(path(u("messages_v1_zoe.db"))));
}

TEST_F(MessageStoreTest, FileNamesNeverShareADatabase) {
    // Letters, digits, dot, hyphen and underscore stay as they are; other characters become their
    // UTF-8 bytes in percent form, so "ö" gives %C3%B6. The percent sign is escaped too: "%41"
    // turns into %2541 and cannot be mistaken for an encoded "A". The slash is escaped so that a
    // name cannot lead into another folder.
    struct Case {
        const char* account;
        const char* file;
    } cases[] = {
        {"", "messages_v1.db"},
        {"alice", "messages_v1_alice.db"},
        {"a.b-c_9", "messages_v1_a.b-c_9.db"},
        {"j_rg", "messages_v1_j_rg.db"},
        {"jörg", "messages_v1_j%C3%B6rg.db"},
        {"a b", "messages_v1_a%20b.db"},
        {"a/../b", "messages_v1_a%2F..%2Fb.db"},
        {"%41", "messages_v1_%2541.db"},
        {"😀", "messages_v1_%F0%9F%98%80.db"},
    };
    QSet<QString> seen;
    for (const auto& c : cases) {
        const QString file = MessageStore::fileNameForAccount(u(c.account));
        EXPECT_EQ(file, u(c.file)) << c.account;
        seen.insert(file.toLower());  // distinct even where the file system ignores case
    }
    // Two names falling on one file would leave the set smaller than the table.
    EXPECT_EQ(seen.size(), static_cast<qsizetype>(std::size(cases)));
    // A lone surrogate has no UTF-8 form. Plain conversion would replace D800 and D801 by the same
    // character and give both accounts one file, so the code unit itself is written out.
    EXPECT_EQ(MessageStore::fileNameForAccount(QString(QChar(0xD800))), u("messages_v1_%uD800.db"));
    EXPECT_NE(MessageStore::fileNameForAccount(QString(QChar(0xD800))),
              MessageStore::fileNameForAccount(QString(QChar(0xD801))));

    // Two users whose names the old scheme mapped to one file keep separate histories.
    auto store = makeStore();
    waitTask(store->setAccount(u("Jörg")));
    waitTask(store->save(u("bob@x"), message(u("joerg"), kBase), u("sent")));
    waitTask(store->setAccount(u("j_rg")));
    waitTask(store->save(u("bob@x"), message(u("j_rg"), kBase), u("sent")));
    EXPECT_EQ(ids(waitTask(store->getForConversation(u("bob@x")))), QStringList{u("j_rg")});
    // Lower case this time, yet it finds the history saved under "Jörg", because names are folded
    // before they are encoded.
    waitTask(store->setAccount(u("jörg")));
    EXPECT_EQ(ids(waitTask(store->getForConversation(u("bob@x")))), QStringList{u("joerg")});
}

TEST_F(MessageStoreTest, FirstAccountTakesOverTheLegacyFileWithItsLog) {
    // An earlier version's single file whose last commits still sit in its write-ahead log.
    QTemporaryDir scratch;
    // The database is built in a separate folder, so only the two copied files ever reach the
    // store.
    const QString source = QDir(scratch.path()).filePath(u("old.db"));
    {
        // The writer has to stay open until both files are copied: when the last connection to a
        // WAL database closes, SQLite normally moves the log into the database and deletes it.
        RawDb writer(source);
        writer.exec("PRAGMA journal_mode=WAL");
        // Turns off automatic checkpoints, which could move the row out of the log.
        writer.exec("PRAGMA wal_autocheckpoint=0");
        writer.exec("CREATE TABLE messages (conversation_jid TEXT NOT NULL, id TEXT NOT NULL, from_jid TEXT, "
                    "to_jid TEXT, body TEXT, timestamp INTEGER, direction TEXT, PRIMARY KEY (conversation_jid, id))");
        // Moves the table definition into the main file and empties the log. After this the log
        // receives nothing but the one insert that follows.
        writer.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        writer.exec("INSERT INTO messages VALUES ('bob@x', 'in-log', 'bob@x', 'me@x', 'nur im Log', 1000, 'received')");
        // Copied while the writer is open: the row exists only in the log.
        ASSERT_TRUE(QFile::copy(source, path(u("messages_v1.db"))));
        // SQLite looks for the log under the database's name plus "-wal", so the copy must keep
        // that pairing, and the takeover must keep it as well.
        ASSERT_TRUE(QFile::copy(source + u("-wal"), path(u("messages_v1.db-wal"))));
        // With an empty log the row would be lost already and the test would say nothing about the
        // takeover.
        ASSERT_GT(QFileInfo(path(u("messages_v1.db-wal"))).size(), 0);
    }

    auto store = makeStore();
    waitTask(store->setAccount(u("Alice")));
    EXPECT_EQ(ids(waitTask(store->getForConversation(u("bob@x")))), QStringList{u("in-log")});
    // The legacy file is moved, not copied: a file left behind could be taken for an unclaimed
    // history.
    EXPECT_FALSE(QFileInfo::exists(path(u("messages_v1.db"))));
    EXPECT_FALSE(QFileInfo::exists(path(u("messages_v1.db-wal"))));
    QFile marker(path(u("messages_v1.migrated")));
    ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
    // The marker records the account that took the file, in its lower case form.
    EXPECT_EQ(QString::fromUtf8(marker.readAll()), u("alice"));

    // The second account starts empty; the file stays with the first.
    waitTask(store->setAccount(u("bob")));
    EXPECT_TRUE(waitTask(store->conversationJids()).isEmpty());
    // A new legacy file (the empty account's) is never moved again once the marker exists.
    waitTask(store->setAccount(u("")));
    waitTask(store->save(u("x@x"), message(u("anon"), kBase), u("sent")));
    waitTask(store->setAccount(u("carol")));
    // Carol has no file of her own and a legacy file is lying there, the same situation as alice's
    // at the start; only the marker makes the difference.
    EXPECT_TRUE(waitTask(store->conversationJids()).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(path(u("messages_v1.db"))));
}

TEST_F(MessageStoreTest, LegacyFileStaysWhenTheAccountFileExists) {
    {
        auto store = makeStore();
        // Dave's file is created while no legacy file exists, so nothing is taken over and no
        // marker is written.
        waitTask(store->setAccount(u("dave")));
        waitTask(store->save(u("x@x"), message(u("dave"), kBase), u("sent")));
        waitTask(store->setAccount(u("")));  // the empty account writes the single file
        waitTask(store->save(u("x@x"), message(u("legacy"), kBase), u("sent")));
    }
    ASSERT_TRUE(QFileInfo::exists(path(u("messages_v1.db"))));
    // Without a marker the next store has to decide from the files alone: dave's own file is
    // present, so the legacy one must not replace it.
    ASSERT_FALSE(QFileInfo::exists(path(u("messages_v1.migrated"))));
    auto store = makeStore();
    waitTask(store->setAccount(u("dave")));
    EXPECT_EQ(ids(waitTask(store->getForConversation(u("x@x")))), QStringList{u("dave")});
    EXPECT_TRUE(QFileInfo::exists(path(u("messages_v1.db"))));
    // No takeover happened, so no marker is left.
    EXPECT_FALSE(QFileInfo::exists(path(u("messages_v1.migrated"))));
}

TEST_F(MessageStoreTest, HistorySurvivesARestart) {
    {
        auto store = makeStore();
        waitTask(store->setAccount(u("erin")));
        waitTask(store->save(u("bob@x"), message(u("m1"), kBase - 5), u("sent")));
        waitTask(store->enqueueOutbox(u("o1"), u("bob@x"), u("wartet"), now));
        // This conversation has no messages. Its deletion must be recorded all the same, because
        // older messages for it may arrive later.
        waitTask(store->deleteConversation(u("gone@x")));
    }
    // A new store on the same folder has nothing in memory from the first, so the results come
    // from the file.
    auto store = makeStore();
    waitTask(store->setAccount(u("erin")));
    EXPECT_EQ(ids(waitTask(store->getForConversation(u("bob@x")))), QStringList{u("m1")});
    EXPECT_EQ(waitTask(store->getOutbox()).size(), 1);
    // The fixture clock was not moved, so the deletion carries kBase.
    EXPECT_EQ(waitTask(store->deletedAt(u("gone@x")))->toMSecsSinceEpoch(), kBase);
}

TEST_F(MessageStoreTest, MetadataBesideTheBodySurvivesARestartAndOldFilesUpgrade) {
    // A file written before messages kept their metadata.
    {
        RawDb old(path(u("messages_v1_frank.db")));
        // This table has neither the metadata column nor the direction in its key, so opening it
        // needs both upgrades.
        old.exec("CREATE TABLE messages (conversation_jid TEXT NOT NULL, id TEXT NOT NULL, from_jid TEXT, "
                 "to_jid TEXT, body TEXT, timestamp INTEGER, direction TEXT, PRIMARY KEY (conversation_jid, id))");
        old.exec("INSERT INTO messages VALUES ('bob@x', 'old', 'bob@x', 'frank@x', 'von früher', 1000, 'received')");
    }
    Json forward = Json::object();
    forward["forwarded"] = true;
    forward["originalFrom"] = "carol@x";
    forward["originalTimestamp"] = "2025-12-16T08:45:30.000Z";
    // The message is saved with reactions inside its metadata; `forward` keeps the same object
    // without them as the expected result.
    Json withReactions = forward;
    withReactions["reactions"] = Json{{"bob", "🔥"}};
    {
        auto store = makeStore();
        waitTask(store->setAccount(u("frank")));
        const Message fwd(u("fwd"), u("frank@x"), u("bob@x"), u("weiter"), MessageType::text,
                          QDateTime::fromMSecsSinceEpoch(kBase, Qt::UTC), MessageStatus::sent, std::nullopt,
                          std::nullopt, std::nullopt, withReactions);
        // The first access opens the old file, so the column must have been added before this row
        // is written.
        waitTask(store->save(u("bob@x"), fwd, u("sent")));
    }
    {
        RawDb raw(path(u("messages_v1_frank.db")));
        EXPECT_EQ(raw.column("SELECT name FROM pragma_table_info('messages') WHERE name = 'metadata'"),
                  QStringList{u("metadata")});
        // The body stays the wire form; reactions stay rows of their own.
        EXPECT_EQ(raw.column("SELECT body FROM messages WHERE id = 'fwd'"), QStringList{u("weiter")});
        // Compared as text with the dump of `forward`, so the reactions must have been taken out
        // before the metadata was written.
        EXPECT_EQ(raw.column("SELECT metadata FROM messages WHERE id = 'fwd'"),
                  QStringList{QString::fromStdString(json::dump(forward))});
        // The eight values are matched by position, so this insert relies on metadata being the
        // last column of the upgraded table. "[1" is unfinished JSON.
        raw.exec("INSERT INTO messages VALUES ('bob@x', 'broken', 'bob@x', 'frank@x', 'kaputt', 2000, 'received', '[1')");
    }

    auto store = makeStore();  // opening an upgraded file again changes nothing
    waitTask(store->setAccount(u("frank")));
    const QList<Message> got = waitTask(store->getForConversation(u("bob@x")));
    // Ordered by the times 1000, 2000 and kBase. The row with unreadable metadata is in the list:
    // it loses its metadata, not its text, and does not spoil the rest of the read.
    ASSERT_EQ(ids(got), (QStringList{u("old"), u("broken"), u("fwd")}));
    EXPECT_EQ(got[0].body(), u("von früher"));
    // A row from before the upgrade has no metadata at all, as opposed to an empty object.
    EXPECT_FALSE(got[0].metadata());
    EXPECT_EQ(got[1].body(), u("kaputt"));
    EXPECT_FALSE(got[1].metadata());
    ASSERT_TRUE(got[2].metadata());
    EXPECT_EQ(*got[2].metadata(), forward);
    EXPECT_TRUE(got[2].reactions().isEmpty());
}

TEST_F(MessageStoreTest, FailuresReachTheCaller) {
    // An ordinary file takes the place of the store's folder, so no database can be created
    // beneath it.
    QFile blocker(path(u("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    MessageStore store(path(u("not-a-folder")));
    // Choosing an account does not report the problem; the first operation that needs the file
    // does.
    waitTask(store.setAccount(u("alice")));
    // Writes and reads both end in the error. An empty outbox here would look like "nothing
    // queued".
    EXPECT_THROW(waitTask(store.save(u("bob@x"), message(u("m"), kBase), u("sent"))), MessageStoreError);
    EXPECT_THROW(waitTask(store.getOutbox()), MessageStoreError);
}

// A restored history arrives as one list: stored under the same rules as single saves, in
// transactions of kSaveBatch rows.
TEST_F(MessageStoreTest, SaveAllKeepsTheRulesOfSave) {
    auto store = makeStore();
    waitTask(store->setAccount(u("alice")));
    waitTask(store->save(u("bob@x"), message(u("held"), kBase, u("erst")), u("sent")));
    now = QDateTime::fromMSecsSinceEpoch(kBase + 100, Qt::UTC);
    // Carol's conversation is empty but gets a deletion time of kBase + 100, which the next items
    // are measured against.
    waitTask(store->deleteConversation(u("carol@x")));

    QList<MessageStoreItem> items;
    items.append({u("bob@x"), message(u("held"), kBase, u("später")), u("sent")});      // already held
    items.append({u("carol@x"), message(u("c-old"), kBase + 100), u("received")});       // at the deletion
    items.append({u("carol@x"), message(u("c-new"), kBase + 101), u("received")});       // after it
    // Five more than two full batches, so the list spans three transactions and the last one is
    // partly filled.
    for (int i = 0; i < 2 * MessageStore::kSaveBatch + 5; ++i) {
        items.append({u("bob@x"), message(QString::number(i), kBase + 1 + i), u("received")});
    }
    items.append({u("bob@x"), message(u("0"), kBase, u("doppelt")), u("received")});     // twice in the list
    // The return value counts rows actually stored: all from the loop plus c-new. The held
    // message, the one at the deletion time and the repeated "0" add nothing.
    EXPECT_EQ(waitTask(store->saveAll(items)), 2 * MessageStore::kSaveBatch + 5 + 1);

    const auto bob = waitTask(store->getForConversation(u("bob@x")));
    // The extra one here is the message saved before the list, not c-new, which belongs to carol.
    ASSERT_EQ(bob.size(), 2 * MessageStore::kSaveBatch + 5 + 1);
    EXPECT_EQ(bob.first().body(), u("erst"));
    // The list held "0" twice, first at kBase + 1 with the default text, then at kBase with
    // "doppelt". The first copy stays, although the second sits in a different batch and has an
    // earlier time.
    EXPECT_EQ(bob[1].id(), u("0"));
    EXPECT_EQ(bob[1].body(), u("hallo"));
    EXPECT_EQ(ids(waitTask(store->getForConversation(u("carol@x")))), QStringList{u("c-new")});
    // An empty list is a valid call and stores nothing.
    EXPECT_EQ(waitTask(store->saveAll({})), 0);
}

TEST_F(MessageStoreTest, SaveAllFailureRollsBackOnlyTheBatchUnderWay) {
    auto store = makeStore();
    waitTask(store->setAccount(u("alice")));
    waitTask(store->save(u("bob@x"), message(u("first"), kBase), u("sent")));
    {
        RawDb raw(path(MessageStore::fileNameForAccount(u("alice"))));
        // The condition limits the trigger to one id, so the other rows of the same batch insert
        // normally until that one is reached.
        raw.exec("CREATE TRIGGER refuse BEFORE INSERT ON messages WHEN NEW.id = 'bad' "
                 "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    QList<MessageStoreItem> items;
    // One and a half batches: the first is complete, the second is the one that fails.
    const int total = MessageStore::kSaveBatch + MessageStore::kSaveBatch / 2;
    for (int i = 0; i < total; ++i) {
        // Index kSaveBatch + 10 puts ten good rows of the second batch in front of the failing
        // one, so there is something to roll back.
        const QString id = i == MessageStore::kSaveBatch + 10 ? u("bad") : QString::number(i);
        items.append({u("bob@x"), message(id, kBase + 1 + i), u("received")});
    }
    EXPECT_THROW(waitTask(store->saveAll(items)), MessageStoreError);
    // The first batch was committed; of the second nothing, not even the rows before the failure.
    const auto bob = waitTask(store->getForConversation(u("bob@x")));
    // The single message saved earlier plus the first batch, indexes 0 to kSaveBatch - 1.
    EXPECT_EQ(bob.size(), 1 + MessageStore::kSaveBatch);
    // This index is the first row of the second batch; it had been inserted before the failure and
    // must be gone.
    EXPECT_FALSE(waitTask(store->contains(u("bob@x"), QString::number(MessageStore::kSaveBatch))));
    // The store goes on working after the failure.
    waitTask(store->save(u("bob@x"), message(u("after"), kBase + 5000), u("sent")));
    // A transaction left open by the failure would disturb later saves, so this one has to go
    // through and be found.
    EXPECT_TRUE(waitTask(store->contains(u("bob@x"), u("after"))));
}

// A message is known by its conversation, its direction and its id: the peer's message and the
// user's own may share an id, and each keeps its row.
TEST_F(MessageStoreTest, BothSidesKeepTheirMessageOfOneId) {
    auto store = makeStore();
    waitTask(store->setAccount(u("alice")));
    const QString bob = u("bob@x");
    waitTask(store->save(bob, message(u("1700"), kBase, u("meine"), u("alice@x"), bob), u("sent")));
    waitTask(store->save(bob, message(u("1700"), kBase, u("seine"), bob, u("alice@x")), u("received")));
    // Same conversation, direction and id as the line before, with a later time: still a
    // repetition and dropped.
    waitTask(store->save(bob, message(u("1700"), kBase + 1, u("nochmal seine"), bob, u("alice@x")), u("received")));
    QStringList bodies;
    for (const Message& m : waitTask(store->getForConversation(bob))) bodies << m.body();
    // Both rows have the same timestamp and come back in the order they were stored.
    EXPECT_EQ(bodies, (QStringList{u("meine"), u("seine")}));
    EXPECT_TRUE(waitTask(store->contains(bob, u("1700"), u("sent"))));
    EXPECT_TRUE(waitTask(store->contains(bob, u("1700"), u("received"))));
    // The answer is the subset of the asked ids that is known for this direction; 1701 was not
    // saved and is left out.
    EXPECT_EQ(waitTask(store->heldOrDeleted(bob, u("received"), {u("1700"), u("1701")})), QSet<QString>{u("1700")});

    // Deleting one side's message leaves the other's and is remembered: saved again (a restore,
    // a catch-up) it stays away.
    waitTask(store->deleteMessage(bob, u("1700"), u("received")));
    bodies.clear();
    for (const Message& m : waitTask(store->getForConversation(bob))) bodies << m.body();
    EXPECT_EQ(bodies, QStringList{u("meine")});
    waitTask(store->save(bob, message(u("1700"), kBase, u("seine"), bob, u("alice@x")), u("received")));
    MessageStoreItem item{bob, message(u("1700"), kBase, u("seine"), bob, u("alice@x")), u("received")};
    // The bulk path has to respect the remembered deletion just like the single save; the 0 shows
    // that the row was not counted either.
    EXPECT_EQ(waitTask(store->saveAll({item})), 0);
    EXPECT_FALSE(waitTask(store->contains(bob, u("1700"), u("received"))));
    // The id is still reported although contains is false: held and deleted ids look alike here,
    // and a caller can skip both.
    EXPECT_EQ(waitTask(store->heldOrDeleted(bob, u("received"), {u("1700")})), QSet<QString>{u("1700")});
    EXPECT_TRUE(waitTask(store->heldOrDeleted(bob, u("received"), {u("1701")})).isEmpty());

    // The deletion survives a restart.
    store = makeStore();
    waitTask(store->setAccount(u("alice")));
    waitTask(store->save(bob, message(u("1700"), kBase, u("seine"), bob, u("alice@x")), u("received")));
    // Only the user's own "1700" is left; the peer's was refused by the record read back from the
    // file.
    EXPECT_EQ(waitTask(store->getForConversation(bob)).size(), 1);
}

// A file of the earlier key (conversation, id) is rebuilt under the new key in one transaction
// when it is opened: every row stays, in its order, with its direction.
TEST_F(MessageStoreTest, FilesKeyedByConversationAndIdAreRekeyedKeepingEveryRow) {
    {
        RawDb old(path(u("messages_v1_grete.db")));
        // This layout already has the metadata column, so it is the key alone that makes the
        // rebuild necessary.
        old.exec("CREATE TABLE messages (conversation_jid TEXT NOT NULL, id TEXT NOT NULL, from_jid TEXT, to_jid TEXT, "
                 "body TEXT, timestamp INTEGER, direction TEXT, metadata TEXT, PRIMARY KEY (conversation_jid, id))");
        // The index exists before the rebuild. In SQLite an index goes when its table is dropped,
        // so a rebuilt table needs it created again.
        old.exec("CREATE INDEX idx_messages_conv ON messages (conversation_jid, timestamp)");
        old.exec("CREATE TABLE outbox (client_id TEXT PRIMARY KEY, to_jid TEXT NOT NULL, body TEXT NOT NULL, "
                 "created_at INTEGER NOT NULL)");
        old.exec("CREATE TABLE deleted_conversations (conversation_jid TEXT PRIMARY KEY, deleted_at INTEGER NOT NULL)");
        // "b" is inserted before "a" with the same time of 1000. A copy in key order would turn
        // them round, which the store's read below would show.
        old.exec("INSERT INTO messages VALUES ('bob@x', 'b', 'bob@x', 'grete@x', 'zweite', 1000, 'received', NULL)");
        old.exec("INSERT INTO messages VALUES ('bob@x', 'a', 'grete@x', 'bob@x', 'erste', 1000, 'sent', "
                 "'{\"forwarded\":true}')");
        old.exec("INSERT INTO messages VALUES ('carol@x', 'a', 'carol@x', 'grete@x', 'von carol', 500, 'received', NULL)");
        old.exec("INSERT INTO outbox VALUES ('q1', 'bob@x', 'wartet', 900)");
    }
    {
        auto store = makeStore();
        waitTask(store->setAccount(u("grete")));
        const QList<Message> got = waitTask(store->getForConversation(u("bob@x")));
        ASSERT_EQ(ids(got), (QStringList{u("b"), u("a")}));  // same time: stored order kept
        EXPECT_EQ(got[1].body(), u("erste"));
        // The forwarded flag was stored as JSON text and has to come through the rebuild with its
        // row.
        EXPECT_TRUE(got[1].metadata().has_value());
        EXPECT_EQ(waitTask(store->getForConversation(u("carol@x"))).size(), 1);
        EXPECT_EQ(waitTask(store->getOutbox()).size(), 1);
        // The peer's message of the user's own id now has a row of its own.
        waitTask(store->save(u("bob@x"), message(u("a"), 2000, u("seine"), u("bob@x"), u("grete@x")), u("received")));
        // Three rows: "b", the user's "a" and the peer's "a". Under the earlier key the last would
        // have been dropped as a repetition.
        EXPECT_EQ(waitTask(store->getForConversation(u("bob@x"))).size(), 3);
    }
    RawDb raw(path(u("messages_v1_grete.db")));
    EXPECT_EQ(raw.column("SELECT name FROM pragma_table_info('messages') WHERE pk > 0 ORDER BY pk"),
              (QStringList{u("conversation_jid"), u("direction"), u("id")}));
    EXPECT_EQ(raw.column("SELECT name FROM sqlite_master WHERE name = 'idx_messages_conv'"),
              QStringList{u("idx_messages_conv")});
    // The name used during the rebuild must not remain as a second table.
    EXPECT_TRUE(raw.column("SELECT name FROM sqlite_master WHERE name = 'messages_rekeyed'").isEmpty());
}

// Small reads answer at once on the calling thread; every read sees the writes called before it.
TEST_F(MessageStoreTest, SmallReadsAnswerOnTheCallingThreadAndSeeEveryEarlierWrite) {
    auto store = makeStore();
    waitTask(store->setAccount(u("alice")));
    // Not open yet: the worker opens the file, so the first read queues there.
    auto first = store->contains(u("bob@x"), u("m0"));
    // isReady is checked before waitTask, since waiting would let a queued read finish and hide
    // where it ran.
    EXPECT_FALSE(first.isReady());
    EXPECT_FALSE(waitTask(std::move(first)));
    for (int i = 0; i < 5; ++i) {
        waitTask(store->save(u("bob@x"), message(QStringLiteral("m%1").arg(i), kBase + i), u("received")));
    }

    // Open, nothing queued: a page, contains and deletedAt are answered before any event runs.
    auto page = store->getForConversation(u("bob@x"), 3);
    // Nothing is awaited between starting these three reads and checking them, so they can only be
    // ready if the calling thread answered.
    auto held = store->contains(u("bob@x"), u("m4"));
    auto deleted = store->deletedAt(u("bob@x"));
    ASSERT_TRUE(page.isReady());
    ASSERT_TRUE(held.isReady());
    ASSERT_TRUE(deleted.isReady());
    // m0 to m4 are stored; a page of 3 gives the newest three in ascending order.
    EXPECT_EQ(ids(waitTask(std::move(page))), (QStringList{u("m2"), u("m3"), u("m4")}));
    EXPECT_TRUE(waitTask(std::move(held)));
    EXPECT_FALSE(waitTask(std::move(deleted)));
    // Long reads stay on the worker: the whole conversation and pages above the limit.
    auto whole = store->getForConversation(u("bob@x"));
    // One above the limit is the smallest page that has to go to the worker, even though only five
    // rows exist.
    auto big = store->getForConversation(u("bob@x"), MessageStore::kCallingThreadPageLimit + 1);
    EXPECT_FALSE(whole.isReady());
    EXPECT_FALSE(big.isReady());
    EXPECT_EQ(waitTask(std::move(whole)).size(), 5);
    EXPECT_EQ(waitTask(std::move(big)).size(), 5);

    // A write called but not awaited: the reads after it see it (queued behind it while it is
    // under way, or on the calling thread once the worker has committed it).
    auto saving = store->save(u("bob@x"), message(u("m5"), kBase + 5), u("received"));
    auto afterSave = store->contains(u("bob@x"), u("m5"));
    auto pageAfterSave = store->getForConversation(u("bob@x"), 1);
    EXPECT_TRUE(waitTask(std::move(afterSave)));
    // A page of one shows the newest message, so a stale read would give m4 here.
    EXPECT_EQ(ids(waitTask(std::move(pageAfterSave))), QStringList{u("m5")});
    waitTask(std::move(saving));
    // kBase + 50 lies after m5 and before the m6 saved further down, so the deletion removes all
    // six messages and still lets m6 in.
    now = QDateTime::fromMSecsSinceEpoch(kBase + 50, Qt::UTC);
    auto deleting = store->deleteConversation(u("bob@x"));
    auto deletedAfter = store->deletedAt(u("bob@x"));
    auto goneAfter = store->getForConversation(u("bob@x"), 10);
    // The deletion is not awaited until later, yet its time is already the answer: reads are
    // ordered by when they were called, not by what was awaited.
    EXPECT_EQ(waitTask(std::move(deletedAfter)), now);
    EXPECT_TRUE(waitTask(std::move(goneAfter)).isEmpty());
    waitTask(std::move(deleting));
    // Awaited writes are seen by the reads on the calling thread.
    waitTask(store->save(u("bob@x"), message(u("m6"), kBase + 60), u("received")));
    auto afterAwait = store->getForConversation(u("bob@x"), 10);
    ASSERT_TRUE(afterAwait.isReady());
    EXPECT_EQ(ids(waitTask(std::move(afterAwait))), QStringList{u("m6")});

    // Another account: its file is opened by the worker first; nothing of alice's is read.
    waitTask(store->setAccount(u("carol")));
    // A read connection kept from alice's file would find m6 here.
    EXPECT_FALSE(waitTask(store->contains(u("bob@x"), u("m6"))));
    EXPECT_TRUE(waitTask(store->getForConversation(u("bob@x"), 10)).isEmpty());
}

// WAL lets the calling thread read beside a writer: an open write transaction of another
// connection neither blocks the read nor shows its uncommitted rows.
TEST_F(MessageStoreTest, ReadsOnTheCallingThreadNeverWaitForAWriter) {
    auto store = makeStore();
    waitTask(store->setAccount(u("alice")));
    waitTask(store->save(u("bob@x"), message(u("committed"), kBase), u("received")));
    RawDb writer(path(MessageStore::fileNameForAccount(u("alice"))));
    // IMMEDIATE takes the write lock at once instead of at the first write, so the lock is
    // certainly held while the store reads.
    writer.exec("BEGIN IMMEDIATE");
    // The columns are named because metadata is left out and becomes NULL. The time is kBase +
    // 1000, which puts this row after the committed one.
    writer.exec("INSERT INTO messages (conversation_jid, id, from_jid, to_jid, body, timestamp, direction) "
                "VALUES ('bob@x', 'uncommitted', 'a', 'b', 'x', 1765874731000, 'received')");
    auto page = store->getForConversation(u("bob@x"), 10);
    auto held = store->contains(u("bob@x"), u("uncommitted"));
    ASSERT_TRUE(page.isReady());
    ASSERT_TRUE(held.isReady());
    EXPECT_EQ(ids(waitTask(std::move(page))), QStringList{u("committed")});
    EXPECT_FALSE(waitTask(std::move(held)));
    writer.exec("COMMIT");
    // The next read must see the commit. A read transaction kept open from the earlier page would
    // go on showing the old snapshot.
    EXPECT_EQ(ids(waitTask(store->getForConversation(u("bob@x"), 10))), (QStringList{u("committed"), u("uncommitted")}));
}

namespace {
// Every file of the account's store (the database, its write-ahead log and its shared-memory
// index) in which `needle` appears.
QStringList filesHolding(const QString& dbPath, const QByteArray& needle) {
    QStringList out;
    for (const QString& file : {dbPath, dbPath + QStringLiteral("-wal"), dbPath + QStringLiteral("-shm")}) {
        QFile f(file);
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle)) {
            out.append(QFileInfo(file).fileName());
        }
    }
    return out;
}
}  // namespace

TEST_F(MessageStoreTest, ADeletedTextIsInNoFileOfTheStoreWhileItIsOpen) {
    auto store = makeStore();
    waitTask(store->setAccount(u("alice")));
    const QString dbPath = path(MessageStore::fileNameForAccount(u("alice")));
    const QString peer = u("bob@brenvoly.de");
    const QString other = u("carol@brenvoly.de");
    // Long enough to span pages; mixed with texts that stay.
    const QString secret = u("Geheimnis-4711 ") + QString(3000, QLatin1Char('g'));
    const QString gone = u("Vergessen-0815 im Verlauf");
    for (int i = 0; i < 50; ++i) {
        waitTask(store->save(peer, message(u("keep%1").arg(i), kBase + i, u("bleibt %1").arg(i)), u("sent")));
    }
    waitTask(store->save(peer, message(u("secret"), kBase + 100, secret), u("sent")));
    waitTask(store->save(other, message(u("c1"), kBase + 101, gone), u("received")));
    waitTask(store->save(other, message(u("c2"), kBase + 102, gone + u(" zwei")), u("received")));
    ASSERT_FALSE(filesHolding(dbPath, "Geheimnis-4711").isEmpty());  // the check can see a text
    ASSERT_FALSE(filesHolding(dbPath, "Vergessen-0815").isEmpty());

    // Removing the row is not enough: SQLite by default leaves deleted bytes in freed space, and
    // the write-ahead log still holds earlier page images. Both must be dealt with while the store
    // stays open.
    waitTask(store->deleteMessage(peer, u("secret"), u("sent")));
    EXPECT_EQ(filesHolding(dbPath, "Geheimnis-4711"), QStringList());
    // 200 equal letters find a remaining piece from the middle of the text, which the search for
    // the marker alone would miss.
    EXPECT_EQ(filesHolding(dbPath, QByteArray(200, 'g')), QStringList());
    waitTask(store->deleteConversation(other));
    // Both of carol's texts contain this marker, so one search covers the whole conversation.
    EXPECT_EQ(filesHolding(dbPath, "Vergessen-0815"), QStringList());

    // What was not deleted is still there and still readable.
    EXPECT_EQ(waitTask(store->getForConversation(peer)).size(), 50);
    // Shows that the search still finds stored text after the deletions, so the empty results
    // above mean the texts are gone and not that the files could not be read.
    EXPECT_FALSE(filesHolding(dbPath, "bleibt 49").isEmpty());
}

TEST_F(MessageStoreTest, ALeadingByteOrderMarkSurvivesTheStore) {
    const QString peer = u("bob@brenvoly.de");
    {
        auto store = makeStore();
        waitTask(store->setAccount(u("alice")));
        // QString::fromUtf8 drops a byte order mark at the start of its input, so a plain
        // conversion of the stored bytes would return "hallo" one character shorter.
        waitTask(store->save(peer, message(u("bom"), kBase, QStringLiteral("\uFEFFhallo")), u("sent")));
        waitTask(store->enqueueOutbox(u("c1"), peer, QStringLiteral("\uFEFFwartet"), now));
    }
    auto store = makeStore();
    waitTask(store->setAccount(u("alice")));
    const QList<Message> back = waitTask(store->getForConversation(peer));
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back[0].body(), QStringLiteral("\uFEFFhallo"));
    // Queued texts are read by a separate query and need the same care; otherwise the text finally
    // sent would differ from the one entered.
    const QList<OutboxEntry> queued = waitTask(store->getOutbox());
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued[0].body, QStringLiteral("\uFEFFwartet"));
}
