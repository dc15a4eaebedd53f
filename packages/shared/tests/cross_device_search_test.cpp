// Cross-device search over a cache filled from the sealed history backup.
#include "shared/search/cross_device_search.h"
#include "support/task_wait.h"

#include <gtest/gtest.h>

namespace brenvoly {
namespace {

using brenvoly::testing::waitTask;

// The server's backup: answers entries newer than `since` (as the server filters them).
class BackupServer : public HistoryBackupTransport {
public:
    // Entries are only appended, so a message uploaded twice is stored twice; merging the two is
    // left to the search's cache.
    void uploadHistoryBackup(const Json& entries) override {
        for (const Json& e : entries) stored.append(e);
    }
    // Each call is noted in sinces before anything else, so the tests can check both what was
    // asked for and whether the server was asked at all.
    QCoro::Task<QList<Json>> fetchHistoryBackup(std::optional<QString> since) override {
        sinces.append(since);
        QList<Json> out;
        for (const Json& e : stored) {
            const auto t = json::parseIso(json::fromStd(e["timestamp"].get<std::string>()));
            // Strictly newer: an entry with exactly the time of `since` is not sent again.
            if (!since || *t > *json::parseIso(*since)) out.append(e);
        }
        co_return out;
    }
    QList<Json> stored;
    QList<std::optional<QString>> sinces;
};

// A fixed time makes the order and the compared timestamps independent of the clock.
const QDateTime kBase = QDateTime::fromMSecsSinceEpoch(1'765'874'730'000, Qt::UTC);

class CrossDeviceSearchTest : public ::testing::Test {
protected:
    // The backup gets a pointer to the server and the search one to the backup, so the members
    // must stay declared in this order. init() supplies the password and user; a service without
    // it fetches nothing, as the last test shows.
    CrossDeviceSearchTest() : backup(&server), search(&backup) { backup.init("pw", "alice"); }
    void upload(const QString& id, const QString& peer, const QString& text, qint64 second,
                const QString& direction = QStringLiteral("received")) {
        // The offset in seconds alone decides how old a message is; the order of the uploads does
        // not matter.
        backup.backup(direction, id, peer, text, kBase.addSecs(second));
    }

    BackupServer server;
    HistoryBackupService backup;
    CrossDeviceSearch search;
};

TEST_F(CrossDeviceSearchTest, WordsInAnyOrderAndCase) {
    upload("1", "bob", "wir treffen uns am Bahnhof", 1);
    upload("2", "bob", "nur der bahnhof", 2);
    upload("3", "carol", "BAHNHOF und Treffen", 3);
    EXPECT_EQ(waitTask(search.aktualisiere()), 3);

    // Blanks and tabs around and between the words are dropped. Message 2 lacks one of the two
    // words, and only id "1" is passed as held here.
    const auto hits = search.suche(QStringLiteral("  TREFFEN \t  BAHNHOF  "), {QStringLiteral("1")});
    ASSERT_EQ(hits.size(), 2);
    EXPECT_EQ(hits[0].text, QStringLiteral("BAHNHOF und Treffen"));  // newest first, as written
    EXPECT_EQ(hits[0].peerUsername, QStringLiteral("carol"));
    EXPECT_TRUE(hits[0].onlyOnOtherDevice);
    EXPECT_EQ(hits[1].text, QStringLiteral("wir treffen uns am Bahnhof"));
    EXPECT_FALSE(hits[1].onlyOnOtherDevice);  // held here
    EXPECT_EQ(hits[1].timestamp, kBase.addSecs(1));
    EXPECT_EQ(hits[1].timestamp.timeSpec(), Qt::UTC);
    // A query without words finds nothing, instead of matching each message.
    EXPECT_TRUE(search.suche(QStringLiteral("   "), {}).isEmpty());
}

// Backup entries keep the message body as sent; a reply's or a file's body is JSON. The search
// reads what the message shows (the reply's own text, the file's name), never the JSON around it.
TEST_F(CrossDeviceSearchTest, StructuredBodiesAreSearchedAndShownByTheirText) {
    upload("1", "bob",
           R"({"text":"Schönes Bild!","replyTo":{"id":"9","from":"bob","preview":"Antwort mit Umlaut"}})", 1);
    upload("2", "bob", R"({"fileUrl":"/files/x","type":"file","fileName":"Umlaut-Liste.pdf"})", 2);
    upload("3", "bob", R"({"reaction":"fire","toMessage":"9"})", 3);
    upload("4", "bob", R"({"irgendwas":"Umlaut"})", 4);  // other JSON stays text
    EXPECT_EQ(waitTask(search.aktualisiere()), 4);
    struct Case {
        const char* query;
        QStringList texts;
    };
    // The second row lists message 4 before message 2 because it is newer. Message 1 is missing
    // there although its quoted preview holds the word, and "fire" shows that a reaction is not
    // found by its body.
    const Case cases[] = {
        {"bild", {"Schönes Bild!"}},
        {"umlaut", {R"({"irgendwas":"Umlaut"})", "Umlaut-Liste.pdf"}},  // not the reply's quote
        {"replyTo", {}},
        {"fileUrl", {}},
        {"fire", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        QStringList texts;
        for (const SearchHit& hit : search.suche(QString::fromUtf8(c.query), {})) texts << hit.text;
        EXPECT_EQ(texts, c.texts);
    }
}

TEST_F(CrossDeviceSearchTest, AtMostTheHundredNewest) {
    for (int i = 0; i < 150; ++i) {
        upload(QString::number(i), "bob", QStringLiteral("treffer %1").arg(i), i);
    }
    EXPECT_EQ(waitTask(search.aktualisiere()), 150);
    const auto hits = search.suche(QStringLiteral("treffer"), {});
    ASSERT_EQ(hits.size(), 100);
    EXPECT_EQ(hits.first().text, QStringLiteral("treffer 149"));
    // The messages are numbered 0 to 149 by age, so the hundred newest run from 149 down to 50.
    EXPECT_EQ(hits.last().text, QStringLiteral("treffer 50"));
}

TEST_F(CrossDeviceSearchTest, RefreshMergesAndAsksSinceTheNewest) {
    upload("1", "bob", "alt", 1);
    upload("2", "bob", "neu", 2);
    EXPECT_EQ(waitTask(search.aktualisiere()), 2);
    ASSERT_EQ(server.sinces.size(), 1);
    // An empty cache asks without a time and so gets everything.
    EXPECT_FALSE(server.sinces[0].has_value());

    upload("2", "bob", "neu bearbeitet", 5);  // the same message again, later
    upload("3", "bob", "dazwischen", 4);
    // The server now holds four entries. The times 5 and 4 are later than 2, so two come back, and
    // the count includes the one that replaces a cached message.
    EXPECT_EQ(waitTask(search.aktualisiere()), 2);
    EXPECT_EQ(server.sinces[1], json::isoUtc(kBase.addSecs(2)));
    QStringList texts;
    for (const auto& m : search.cached()) texts.append(m.text);
    // The later version of message 2 takes the place of the earlier one and moves to the front by
    // its new time.
    EXPECT_EQ(texts, (QStringList{"neu bearbeitet", "dazwischen", "alt"}));
    EXPECT_EQ(search.newestCachedTime(), kBase.addSecs(5));

    EXPECT_EQ(waitTask(search.aktualisiere()), 0);  // nothing newer: cache unchanged
    EXPECT_EQ(search.cached().size(), 3);
}

// A merge by id alone would leave one of these three; the peer and the direction must be compared
// too.
TEST_F(CrossDeviceSearchTest, SameIdWithOtherPeersOrDirectionsStaysApart) {
    // Ids are chosen by the sender (e.g. the send time in milliseconds), so they can meet.
    upload("1765874730000", "bob", "von bob", 1);
    upload("1765874730000", "carol", "von carol", 2);
    upload("1765874730000", "carol", "an carol", 3, QStringLiteral("sent"));
    EXPECT_EQ(waitTask(search.aktualisiere()), 3);
    EXPECT_EQ(search.cached().size(), 3);
    EXPECT_EQ(search.suche(QStringLiteral("carol"), {}).size(), 2);
}

TEST_F(CrossDeviceSearchTest, NothingWithoutKeyAndNothingAfterClear) {
    HistoryBackupService keyless(&server);
    CrossDeviceSearch lonely(&keyless);
    upload("1", "bob", "hallo", 1);
    EXPECT_EQ(waitTask(lonely.aktualisiere()), 0);
    // Without a key the refresh stops before the server is asked, so no request was noted.
    EXPECT_TRUE(server.sinces.isEmpty());

    EXPECT_EQ(waitTask(search.aktualisiere()), 1);
    search.clear();
    EXPECT_TRUE(search.suche(QStringLiteral("hallo"), {}).isEmpty());
    // The newest time must go together with the cache. If it stayed, the next fetch would ask only
    // for later entries and the older ones would not return.
    EXPECT_FALSE(search.newestCachedTime());
}

}  // namespace
}  // namespace brenvoly
