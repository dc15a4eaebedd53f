#include <QDateTime>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "shared/backup/history_backup_service.h"

namespace brenvoly {
namespace {

// The server's side of the backup, in memory: keeps what is uploaded, answers every fetch.
class MemoryTransport : public HistoryBackupTransport {
public:
    void uploadHistoryBackup(const Json& entries) override {
        for (const Json& e : entries) stored.append(e);
    }
    QCoro::Task<QList<Json>> fetchHistoryBackup(std::optional<QString>) override {
        ++fetches;
        co_return stored;
    }
    QList<Json> stored;
    int fetches = 0;
};

const QDateTime kTime = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC);

TEST(HistoryBackupTest, DevicesOfOneUserOpenEachOthersEntriesOthersNone) {
    MemoryTransport server;
    HistoryBackupService first(&server), second(&server), stranger(&server);
    first.init(QStringLiteral("pw"), QStringLiteral("alice"));
    second.init(QStringLiteral("pw"), QStringLiteral("alice"));
    stranger.init(QStringLiteral("pw"), QStringLiteral("bob"));
    first.backup(QStringLiteral("sent"), QStringLiteral("m1"), QStringLiteral("bob"), QStringLiteral("hallo ü"), kTime);
    first.backup(QStringLiteral("received"), QStringLiteral("m2"), QStringLiteral("bob"), QStringLiteral("zwei"), kTime);

    const auto restored = QCoro::waitFor(second.restore());
    ASSERT_EQ(restored.size(), 2);
    EXPECT_EQ(restored[0].msgId, QStringLiteral("m1"));
    EXPECT_EQ(restored[0].peerUsername, QStringLiteral("bob"));
    EXPECT_EQ(restored[0].direction, QStringLiteral("sent"));
    EXPECT_EQ(restored[0].text, QStringLiteral("hallo ü"));
    EXPECT_EQ(restored[0].timestamp, kTime);
    EXPECT_TRUE(QCoro::waitFor(stranger.restore()).isEmpty());
}

TEST(HistoryBackupTest, TamperedEntryIsSkippedNeighboursRestore) {
    MemoryTransport server;
    HistoryBackupService svc(&server);
    svc.init(QStringLiteral("pw"), QStringLiteral("alice"));
    for (const char* id : {"a", "b", "c"}) {
        svc.backup(QStringLiteral("sent"), QString::fromLatin1(id), QStringLiteral("bob"), QStringLiteral("text"), kTime);
    }
    QByteArray cipher = *json::fromBase64(json::string(server.stored[1], "ciphertext"));
    cipher[0] = static_cast<char>(cipher[0] ^ 1);
    server.stored[1]["ciphertext"] = json::toStd(json::base64(cipher));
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
    svc.init(QString(), QStringLiteral("alice"));
    EXPECT_FALSE(svc.hasKey());
    svc.init(QStringLiteral("pw"), QStringLiteral("alice"));
    svc.backup(QStringLiteral("sent"), QStringLiteral("x"), QStringLiteral("bob"), QString(), kTime);
    ASSERT_EQ(server.stored.size(), 1);
    EXPECT_EQ(json::fromBase64(json::string(server.stored[0], "ciphertext"))->size(), 16);
    EXPECT_EQ(json::fromBase64(json::string(server.stored[0], "nonce"))->size(), 12);
    const auto keys = server.stored[0];
    QStringList order;
    for (auto it = keys.begin(); it != keys.end(); ++it) order << QString::fromStdString(it.key());
    EXPECT_EQ(order, (QStringList{"msgId", "peerUsername", "direction", "timestamp", "nonce", "ciphertext"}));
}

}  // namespace
}  // namespace brenvoly
