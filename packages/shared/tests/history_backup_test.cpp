/*
 * Runs the history backup end to end against an in-memory server. A service gets its key from a
 * password and a user name in init, seals each message in backup and hands it to the transport;
 * restore fetches the entries, opens those its key fits and skips the rest. The server's public
 * list is the state shared by the services of a test, and several tests edit it between backup and
 * restore to imitate damaged or foreign entries. Without a key from init, backup stores nothing
 * and restore fetches nothing.
 */
#include <QDateTime>
#include <functional>
#include <vector>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "shared/backup/history_backup_crypto.h"
#include "shared/backup/history_backup_service.h"

namespace brenvoly {
namespace {

// The server's side of the backup, in memory: keeps what is uploaded, answers every fetch.
class MemoryTransport : public HistoryBackupTransport {
public:
    // Appending keeps upload order, which the tests rely on when they pick entries by index in the
    // stored and the restored lists.
    void uploadHistoryBackup(const Json& entries) override {
        for (const Json& e : entries) stored.append(e);
    }
    // The argument is ignored and each caller gets the full list, so a service that restores
    // nothing has failed to open the entries rather than been refused them.
    QCoro::Task<QList<Json>> fetchHistoryBackup(std::optional<QString>) override {
        ++fetches;
        // A copy: QCoro 0.8 moves from a named non-const lvalue given to co_return.
        co_return QList<Json>(stored);
    }
    QList<Json> stored;
    // Lets a test tell a restore that found nothing from one that never asked the server.
    int fetches = 0;
};

// The odd 123 milliseconds make the equality check on a restored timestamp fail if the entry kept
// whole seconds only.
const QDateTime kTime = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC);

TEST(HistoryBackupTest, DevicesOfOneUserOpenEachOthersEntriesOthersNone) {
    MemoryTransport server;
    HistoryBackupService first(&server), second(&server), stranger(&server);
    first.init(QStringLiteral("pw"), QStringLiteral("alice"));
    second.init(QStringLiteral("pw"), QStringLiteral("alice"));
    // Same password as the other two, so the user name alone has to make the key differ.
    stranger.init(QStringLiteral("pw"), QStringLiteral("bob"));
    first.backup(QStringLiteral("sent"), QStringLiteral("m1"), QStringLiteral("bob"), QStringLiteral("hallo ü"), kTime);
    first.backup(QStringLiteral("received"), QStringLiteral("m2"), QStringLiteral("bob"), QStringLiteral("zwei"), kTime);

    const auto restored = QCoro::waitFor(second.restore());
    // ASSERT rather than EXPECT, since the lines below index into the list and would run past its
    // end if entries were missing.
    ASSERT_EQ(restored.size(), 2);
    EXPECT_EQ(restored[0].msgId, QStringLiteral("m1"));
    EXPECT_EQ(restored[0].peerUsername, QStringLiteral("bob"));
    EXPECT_EQ(restored[0].direction, QStringLiteral("sent"));
    EXPECT_EQ(restored[0].text, QStringLiteral("hallo ü"));
    EXPECT_EQ(restored[0].timestamp, kTime);
    EXPECT_TRUE(QCoro::waitFor(stranger.restore()).isEmpty());
    EXPECT_EQ(server.stored.size(), 2);  // the stranger was handed both entries and opened none
    EXPECT_EQ(QCoro::waitFor(first.restore()).size(), 2);
}

TEST(HistoryBackupTest, EveryCharacterSurvivesTheEntryIncludingALeadingByteOrderMark) {
    MemoryTransport server;
    HistoryBackupService svc(&server);
    svc.init(QStringLiteral("pw"), QStringLiteral("alice"));
    // Decoding UTF-8 can swallow a leading U+FEFF as a byte order mark: the second text would come
    // back empty and the third with one mark instead of two. The mark inside a word and the
    // character outside the 16-bit range cover the neighbouring cases.
    const QStringList texts = {QStringLiteral("\uFEFFhallo"), QStringLiteral("\uFEFF"),
                               QStringLiteral("\uFEFF\uFEFFzwei Marken"), QStringLiteral("mitten\uFEFFdrin"),
                               QStringLiteral("\U0001F600 \u00e4")};
    for (const QString& text : texts) {
        // The text doubles as the message id because the id travels as a plain JSON field while
        // the text is sealed; both paths must keep the mark.
        svc.backup(QStringLiteral("sent"), text, QStringLiteral("\uFEFFbob"), text, kTime);
    }
    const auto restored = QCoro::waitFor(svc.restore());
    ASSERT_EQ(restored.size(), texts.size());
    for (qsizetype i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(restored[i].text, texts[i]);
        EXPECT_EQ(restored[i].msgId, texts[i]);
        EXPECT_EQ(restored[i].peerUsername, QStringLiteral("\uFEFFbob"));
    }
}

TEST(HistoryBackupTest, EntriesWithNonCanonicalBase64OrInvalidUtf8AreSkipped) {
    MemoryTransport server;
    HistoryBackupService svc(&server);
    svc.init(QStringLiteral("pw"), QStringLiteral("alice"));
    svc.backup(QStringLiteral("sent"), QStringLiteral("ok"), QStringLiteral("bob"), QStringLiteral("bleibt"), kTime);
    // The same entry with the nonce's base64 written with a blank after it: the bytes are the same,
    // the text is not canonical.
    Json blank = server.stored[0];
    blank["msgId"] = "blank";
    // A decoder that ignores blanks would get the same nonce and open the entry, so its absence
    // from the result shows that the spelling itself is checked.
    blank["nonce"] = blank["nonce"].get<std::string>() + " ";
    server.stored.append(blank);
    // A sealed text that is not UTF-8.
    const QByteArray key = HistoryBackupCrypto::deriveBackupKey(QStringLiteral("pw"), QStringLiteral("alice"));
    // Sealed under the right key, so decryption succeeds and only the UTF-8 check can reject it:
    // 0xC3 opens a two-byte sequence, but 0x28 is no continuation byte.
    const SealedBody sealed = HistoryBackupCrypto::encryptBody(key, QByteArray("\xC3\x28", 2));
    Json notUtf8 = server.stored[0];
    notUtf8["msgId"] = "latin";
    // Nonce and ciphertext are replaced together, as a ciphertext opens only with the nonce it was
    // sealed with.
    notUtf8["nonce"] = json::toStd(json::base64(sealed.nonce));
    notUtf8["ciphertext"] = json::toStd(json::base64(sealed.ciphertext));
    server.stored.append(notUtf8);
    const auto restored = QCoro::waitFor(svc.restore());
    ASSERT_EQ(restored.size(), 1);
    EXPECT_EQ(restored[0].msgId, QStringLiteral("ok"));
}

TEST(HistoryBackupTest, TamperedEntryIsSkippedNeighboursRestore) {
    MemoryTransport server;
    HistoryBackupService svc(&server);
    svc.init(QStringLiteral("pw"), QStringLiteral("alice"));
    for (const char* id : {"a", "b", "c"}) {
        svc.backup(QStringLiteral("sent"), QString::fromLatin1(id), QStringLiteral("bob"), QStringLiteral("text"), kTime);
    }
    QByteArray cipher = *json::fromBase64(json::string(server.stored[1], "ciphertext"));
    // One bit is flipped in the decoded bytes and the result encoded again, so the base64 stays
    // canonical and the entry fails on authentication, not on decoding.
    cipher[0] = static_cast<char>(cipher[0] ^ 1);
    server.stored[1]["ciphertext"] = json::toStd(json::base64(cipher));
    // A missing direction does not spoil an entry: this one was saved as sent and comes back with
    // the default, received.
    server.stored[2].erase("direction");
    const auto restored = QCoro::waitFor(svc.restore());
    ASSERT_EQ(restored.size(), 2);
    EXPECT_EQ(restored[0].msgId, QStringLiteral("a"));
    EXPECT_EQ(restored[1].msgId, QStringLiteral("c"));
    EXPECT_EQ(restored[1].direction, QStringLiteral("received"));
}

TEST(HistoryBackupTest, EmptyTextSealsToTheTagAndNoKeyDoesNothing) {
    MemoryTransport server;
    HistoryBackupService svc(&server);
    svc.backup(QStringLiteral("sent"), QStringLiteral("x"), QStringLiteral("bob"), QStringLiteral("t"), kTime);
    EXPECT_TRUE(server.stored.isEmpty());
    EXPECT_TRUE(QCoro::waitFor(svc.restore()).isEmpty());
    EXPECT_EQ(server.fetches, 0);
    // An empty password on a service without a key leaves it without one.
    svc.init(QString(), QStringLiteral("alice"));
    EXPECT_FALSE(svc.hasKey());
    svc.init(QStringLiteral("pw"), QStringLiteral("alice"));
    svc.backup(QStringLiteral("sent"), QStringLiteral("x"), QStringLiteral("bob"), QString(), kTime);
    ASSERT_EQ(server.stored.size(), 1);
    // The ciphertext carries its 16-byte tag, so an empty text gives 0 + 16 bytes and still counts
    // as an entry.
    EXPECT_EQ(json::fromBase64(json::string(server.stored[0], "ciphertext"))->size(), 16);
    EXPECT_EQ(json::fromBase64(json::string(server.stored[0], "nonce"))->size(), 12);
    const auto keys = server.stored[0];
    QStringList order;
    for (auto it = keys.begin(); it != keys.end(); ++it) order << QString::fromStdString(it.key());
    // Holds only while Json keeps insertion order; a type with sorted keys would put ciphertext
    // first.
    EXPECT_EQ(order, (QStringList{"msgId", "peerUsername", "direction", "timestamp", "nonce", "ciphertext"}));
}


// Pins the derivation inputs: HKDF-SHA-256 with the password as key material, the user name as
// info and the fixed label as salt (checked against `openssl kdf ... HKDF`). Another device
// derives this exact key or reads nothing.
TEST(HistoryBackupTest, KeyDerivationMatchesTheReferenceValue) {
    // The two calls differ in the user name alone, and each result is 64 hex digits, a 32-byte
    // key.
    EXPECT_EQ(HistoryBackupCrypto::deriveBackupKey(QStringLiteral("pw"), QStringLiteral("alice")).toHex(),
              QByteArray("5f268ff69b829fb6f21539dc7849ad6661433b0ba93e5e35762119c8dbed7443"));
    EXPECT_EQ(HistoryBackupCrypto::deriveBackupKey(QStringLiteral("pw"), QStringLiteral("bob")).toHex(),
              QByteArray("dfb22fcc423189d8188f8f827dd171c576e8a963199a6031af720b680336e9bf"));
}

TEST(HistoryBackupTest, InitWithAnEmptyPartKeepsTheKey) {
    MemoryTransport server;
    HistoryBackupService svc(&server), reader(&server);
    svc.init(QStringLiteral("pw"), QStringLiteral("alice"));
    // Each of these two calls lacks one part and must change nothing. Were the parts remembered
    // separately, the key would end up as that of "other" and "carol", and the reader below could
    // not open the entry.
    svc.init(QStringLiteral("other"), QString());
    svc.init(QString(), QStringLiteral("carol"));
    svc.backup(QStringLiteral("sent"), QStringLiteral("k"), QStringLiteral("bob"), QStringLiteral("x"), kTime);
    reader.init(QStringLiteral("pw"), QStringLiteral("alice"));
    EXPECT_EQ(QCoro::waitFor(reader.restore()).size(), 1);
}

// Entry fields as they come back from the server: missing values take their defaults, values of
// the wrong type or text that is not UTF-8 make the entry unreadable, and only that entry.
TEST(HistoryBackupTest, RestoredFieldsDefaultsAndUnreadableEntries) {
    MemoryTransport server;
    HistoryBackupService svc(&server);
    svc.init(QStringLiteral("pw"), QStringLiteral("alice"));
    const QByteArray key = HistoryBackupCrypto::deriveBackupKey(QStringLiteral("pw"), QStringLiteral("alice"));
    // Builds a valid entry around the given bytes, so each case below spoils just one thing and a
    // refusal can be traced to it.
    auto sealed = [&](const QByteArray& plain) {
        const SealedBody body = HistoryBackupCrypto::encryptBody(key, plain);
        return Json{{"msgId", "id"},
                    {"peerUsername", "bob"},
                    {"direction", "sent"},
                    {"timestamp", "2026-12-16T08:00:00.250Z"},
                    {"nonce", json::toStd(json::base64(body.nonce))},
                    {"ciphertext", json::toStd(json::base64(body.ciphertext))}};
    };
    struct Case {
        const char* name;
        std::function<Json()> entry;
        bool opens;
    };
    // A timestamp that is a string but no date falls back to the default, while one of another
    // type rejects the entry. The nonce has no default, so its absence rejects too. The UTF-8
    // cases are sealed correctly and fail after decryption: C0 AF spells a slash in two bytes, ED
    // A0 80 is the surrogate U+D800, and C3 lacks its second byte.
    const std::vector<Case> cases = {
        {"plain", [&] { return sealed("gut"); }, true},
        {"no timestamp", [&] { Json e = sealed("gut"); e.erase("timestamp"); return e; }, true},
        {"bad timestamp", [&] { Json e = sealed("gut"); e["timestamp"] = "gestern"; return e; }, true},
        {"no id or peer", [&] { Json e = sealed("gut"); e.erase("msgId"); e.erase("peerUsername"); return e; }, true},
        {"overlong UTF-8", [&] { return sealed(QByteArray("\xC0\xAF", 2)); }, false},
        {"UTF-16 surrogate", [&] { return sealed(QByteArray("\xED\xA0\x80", 3)); }, false},
        {"cut UTF-8", [&] { return sealed(QByteArray("\xC3", 1)); }, false},
        {"nonce missing", [&] { Json e = sealed("gut"); e.erase("nonce"); return e; }, false},
        {"nonce a number", [&] { Json e = sealed("gut"); e["nonce"] = 12; return e; }, false},
        {"ciphertext not base64", [&] { Json e = sealed("gut"); e["ciphertext"] = "*?"; return e; }, false},
        {"direction a number", [&] { Json e = sealed("gut"); e["direction"] = 1; return e; }, false},
        {"timestamp an object", [&] { Json e = sealed("gut"); e["timestamp"] = Json::object(); return e; }, false},
        {"not an object", [&] { return Json::array({1}); }, false},
    };
    for (const Case& c : cases) {
        // Replaces the whole list, so no entry of an earlier case is left to be counted.
        server.stored = {c.entry()};
        // Taken before the restore, so a timestamp filled in during it cannot be earlier.
        const QDateTime before = QDateTime::currentDateTime();
        const auto restored = QCoro::waitFor(svc.restore());
        // A wrong count ends the test here, leaving later cases unrun; the name tells which one it
        // was.
        ASSERT_EQ(restored.size(), c.opens ? 1 : 0) << c.name;
        if (!c.opens) continue;
        const RestoredMessage& m = restored[0];
        EXPECT_EQ(m.text, QStringLiteral("gut")) << c.name;
        // Checked for parsed and filled-in timestamps alike, so callers get UTC whichever way the
        // value arose.
        EXPECT_EQ(m.timestamp.timeSpec(), Qt::UTC) << c.name;
        const std::string name = c.name;
        if (name == "plain") {
            EXPECT_EQ(m.timestamp.toMSecsSinceEpoch(),
                      json::parseIso(QStringLiteral("2026-12-16T08:00:00.250Z"))->toMSecsSinceEpoch());
        } else if (name == "no timestamp" || name == "bad timestamp") {
            EXPECT_GE(m.timestamp, before) << c.name;  // the current local time
        }
        if (std::string(c.name) == "no id or peer") {
            EXPECT_TRUE(m.msgId.isEmpty());
            EXPECT_TRUE(m.peerUsername.isEmpty());
        }
    }
}

}  // namespace
}  // namespace brenvoly
