// Two devices of one user against the loopback test server: device 1 stores and backs up its
// history and types drafts; device 2 starts with empty stores, restores the history into its own
// message store, receives the drafts and finds device 1's messages with the cross-device search.
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

#include "desktop/platform/memory_preferences_store.h"
#include "desktop/services/device_identity.h"
#include "desktop/services/message_store.h"
#include "desktop/services/websocket_bridge_service.h"
#include "shared/backup/history_backup_service.h"
#include "shared/drafts/draft_sync_service.h"
#include "shared/models/jid.h"
#include "shared/search/cross_device_search.h"
#include "shared/util/async.h"
#include "support/task_wait.h"
#include "support/test_draft_server.h"
#include "support/test_key_server.h"
#include "support/test_server.h"
#include "support/wait_until.h"

using namespace std::chrono_literals;
using namespace brenvoly;
using brenvoly::testing::TestDraftServer;
using brenvoly::testing::TestKeyServer;
using brenvoly::testing::TestServer;
using brenvoly::testing::waitTask;
using brenvoly::testing::waitUntil;

namespace {

const QString kPassword = QStringLiteral("alice pw 1");
const QString kMe = QStringLiteral("alice@brenvoly.de");
const QString kBob = QStringLiteral("bob@brenvoly.de");

// One device of alice: its own preferences, bridge, message store and the three services, with
// incoming draft frames handed to the draft sync as the chat engine's dispatcher does.
struct Device {
    Device(const TestServer& server, const QString& dir) : identity(prefs), store(dir) {
        WebSocketBridgeOptions o;
        o.client.host = server.host();
        o.client.port = server.port();
        o.client.tls = server.clientTlsConfiguration();
        o.client.authTimeout = 3s;
        o.client.pingInterval = 1h;
        o.client.pongCheckInterval = 1h;
        o.client.pongTimeout = 1h;
        o.client.reconnectWaits = {1h};
        o.bundleWait = 300ms;
        o.backupWait = 300ms;
        bridge = std::make_unique<WebSocketBridgeService>(identity, o);
        backup = std::make_unique<HistoryBackupService>(bridge.get());
        drafts = std::make_unique<DraftSyncService>(bridge.get());
        search = std::make_unique<CrossDeviceSearch>(backup.get());
        QObject::connect(bridge.get(), &WebSocketBridgeService::messageStream, [this](const Json& frame) {
            if (DraftSyncService::isDraftFrame(frame)) {
                startDetached([](DraftSyncService* d, Json f) -> QCoro::Task<void> { co_await d->handleFrame(f); }(
                                  drafts.get(), frame),
                              QStringLiteral("applying drafts"));
            }
        });
    }

    bool login() {
        if (!waitTask(bridge->connect(QStringLiteral("alice"), kPassword))) return false;
        waitTask(store.setAccount(QStringLiteral("alice")));
        backup->init(kPassword, QStringLiteral("alice"));
        drafts->init(kPassword, QStringLiteral("alice"));
        return true;
    }

    // Stores one message and backs it up, as the engine does for every message it keeps.
    void keep(const QString& id, const QString& peerJid, const QString& text, const QString& direction, qint64 ms) {
        const bool sent = direction == QLatin1String("sent");
        const Message m(id, sent ? kMe : peerJid, sent ? peerJid : kMe, text, MessageType::text,
                        QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC), MessageStatus::delivered);
        waitTask(store.save(peerJid, m, direction));
        backup->backup(direction, id, jidUserName(peerJid), text, m.timestamp());
    }

    // The whole backup into the message store, in batches.
    int restoreIntoStore() {
        const QList<RestoredMessage> entries = waitTask(backup->restore());
        QList<MessageStoreItem> items;
        for (const RestoredMessage& e : entries) {
            const QString peer = normalizeJid(e.peerUsername);
            const bool sent = e.direction == QLatin1String("sent");
            items.append({peer,
                          Message(e.msgId, sent ? kMe : peer, sent ? peer : kMe, e.text, MessageType::text, e.timestamp,
                                  MessageStatus::delivered),
                          e.direction});
        }
        return waitTask(store.saveAll(items));
    }

    QSet<QString> localIds(const QString& peerJid) {
        QSet<QString> ids;
        for (const Message& m : waitTask(store.getForConversation(peerJid))) ids.insert(m.id());
        return ids;
    }

    MemoryPreferencesStore prefs;
    DeviceIdentity identity;
    MessageStore store;
    std::unique_ptr<WebSocketBridgeService> bridge;
    std::unique_ptr<HistoryBackupService> backup;
    std::unique_ptr<DraftSyncService> drafts;
    std::unique_ptr<CrossDeviceSearch> search;
};

}  // namespace

TEST(HistoryAndDraftsAcrossDevices, SecondDeviceRestoresHistoryDraftsAndFindsMessages) {
    TestServer server;
    ASSERT_TRUE(server.listen());
    server.addAccount("alice", kPassword);
    server.addAccount("bob", "bob pw");
    server.setJidDomain("brenvoly.de");
    TestKeyServer keyServer(server);
    TestDraftServer draftServer(server);
    QTemporaryDir dir1, dir2;

    // Device 1: a short history and two drafts, one of them cleared again.
    Device one(server, dir1.path());
    ASSERT_TRUE(one.login());
    const qint64 t0 = 1'765'874'730'000;
    one.keep("1765874730000", kBob, QStringLiteral("Treffen wir uns am Bahnhof?"), "sent", t0);
    one.keep("1765874790000", kBob, QStringLiteral("Ja, um acht am Bahnhof."), "received", t0 + 60'000);
    one.keep("c-1", QStringLiteral("carol@brenvoly.de"), QStringLiteral("Grüße aus Köln 😀"), "received", t0 + 120'000);
    waitTask(one.drafts->speichere(QStringLiteral("bob"), QStringLiteral("Bring bitte den Schirm mit ")));
    waitTask(one.drafts->speichere(QStringLiteral("carol"), QStringLiteral("weg damit")));
    waitTask(one.drafts->speichere(QStringLiteral("carol"), QStringLiteral("   ")));
    ASSERT_TRUE(waitUntil([&] { return keyServer.backupEntries("alice").size() == 3; }));
    ASSERT_TRUE(waitUntil([&] { return server.receivedFrames("alice", "draft_put").size() == 3; }));
    // The server holds nothing readable.
    for (const Json& e : keyServer.backupEntries("alice")) {
        EXPECT_EQ(json::dump(e).find("Bahnhof"), std::string::npos);
    }

    // Device 2: fresh stores; restore, then the drafts.
    Device two(server, dir2.path());
    ASSERT_TRUE(two.login());
    EXPECT_TRUE(waitTask(two.store.conversationJids()).isEmpty());
    EXPECT_EQ(two.restoreIntoStore(), 3);
    const auto bob = waitTask(two.store.getForConversation(kBob));
    ASSERT_EQ(bob.size(), 2);
    EXPECT_EQ(bob[0].body(), QStringLiteral("Treffen wir uns am Bahnhof?"));
    EXPECT_EQ(bob[0].fromJid(), kMe);
    EXPECT_EQ(bob[1].fromJid(), kBob);
    EXPECT_EQ(bob[1].timestamp().toMSecsSinceEpoch(), t0 + 60'000);
    EXPECT_EQ(waitTask(two.store.getForConversation(QStringLiteral("carol@brenvoly.de")))[0].body(),
              QStringLiteral("Grüße aus Köln 😀"));
    EXPECT_EQ(two.restoreIntoStore(), 0);  // a second restore adds nothing

    two.drafts->anfordern();
    ASSERT_TRUE(waitUntil([&] { return two.drafts->fuer(QStringLiteral("bob")).has_value(); }));
    EXPECT_EQ(two.drafts->fuer(QStringLiteral("bob"))->text, QStringLiteral("Bring bitte den Schirm mit "));
    EXPECT_FALSE(two.drafts->fuer(QStringLiteral("carol")));

    // A draft changed on device 1 while device 2 is online reaches it at once; device 1 does not
    // get its own draft back.
    waitTask(one.drafts->speichere(QStringLiteral("bob"), QStringLiteral("Schirm und Jacke")));
    ASSERT_TRUE(waitUntil([&] { return two.drafts->fuer(QStringLiteral("bob"))->text == QStringLiteral("Schirm und Jacke"); }));
    waitTask(one.drafts->speichere(QStringLiteral("bob"), QString()));
    ASSERT_TRUE(waitUntil([&] { return !two.drafts->fuer(QStringLiteral("bob")).has_value(); }));

    // Device 1 writes on; device 2 finds that message only in the backup, and its restored ones
    // both there and locally.
    one.keep("1765874900000", kBob, QStringLiteral("Der Zug hat Verspätung, Bahnhof Süd"), "sent", t0 + 170'000);
    ASSERT_TRUE(waitUntil([&] { return keyServer.backupEntries("alice").size() == 4; }));
    EXPECT_EQ(waitTask(two.search->aktualisiere()), 4);
    const auto hits = two.search->suche(QStringLiteral("  BAHNHOF  "), two.localIds(kBob));
    ASSERT_EQ(hits.size(), 3);
    EXPECT_EQ(hits[0].text, QStringLiteral("Der Zug hat Verspätung, Bahnhof Süd"));
    EXPECT_EQ(hits[0].peerUsername, QStringLiteral("bob"));
    EXPECT_TRUE(hits[0].onlyOnOtherDevice);
    EXPECT_FALSE(hits[1].onlyOnOtherDevice);
    EXPECT_FALSE(hits[2].onlyOnOtherDevice);
    EXPECT_EQ(two.search->suche(QStringLiteral("süd zug"), two.localIds(kBob)).size(), 1);
    // The next refresh asks only for entries since the newest one held.
    EXPECT_GE(waitTask(two.search->aktualisiere()), 1);
    EXPECT_EQ(server.receivedFrames("alice", "history_backup_fetch").last()["payload"]["since"],
              "2025-12-16T08:48:20.000Z");
}
