// The chat engine's two heavy paths, with real encryption and real SQLite files:
// - the catch-up of N encrypted messages from one peer (decrypt, store, back up); the time must
//   grow linearly, so the run prints the ratio of 4,000 to 1,000 messages (goal: within 4.5x),
//   and 5,000 messages must be in under 3 s;
// - loading a 10,000-message history at login, printed against the store's own read as floor.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <memory>
#include <qcoro/qcorotask.h>

#include "desktop/platform/fixed_app_directories.h"
#include "desktop/platform/memory_keychain.h"
#include "desktop/platform/memory_preferences_store.h"
#include "desktop/services/device_identity.h"
#include "desktop/providers/chat_provider.h"
#include "desktop/services/desktop_secure_storage_backend.h"
#include "desktop/services/encryption_service.h"
#include "shared/api/file_upload_service_base.h"
#include "desktop/services/message_recall_service.h"
#include "desktop/services/message_store.h"
#include "desktop/services/pre_key_service.h"
#include "desktop/services/session_service.h"
#include "desktop/services/websocket_bridge_service.h"
#include "shared/encryption/pre_key_service_base.h"
#include "shared/encryption/pre_key_transport.h"
#include "shared/models/jid.h"
#include "signal_protocol/x3dh/pre_key_bundle_parser.h"
#include "support/captured_pre_keys.h"

using namespace brenvoly;

namespace {

std::map<std::string, double> g_seconds;


// One user's key material in its own folder.
struct KeyHolder {
    explicit KeyHolder(const QString& root) : dirs(root) {
        encryption = std::make_unique<EncryptionService>(dirs, keychain);
    }
    FixedAppDirectories dirs;
    MemoryKeychain keychain;
    std::unique_ptr<EncryptionService> encryption;
};

// The engine with access to its store and backup, for timing to the end of the writes.
class BenchEngine : public ChatProvider {
public:
    using ChatProvider::ChatProvider;
    MessageStore& store() { return messageStore(); }
    void setBackupKey(const QString& password, const QString& user) { _historyBackup.init(password, user); }
};

// A recipient: keys, services and the engine, logged in as `user` (store switched, history
// loaded), without a connection.
struct Recipient {
    Recipient(const QString& root, const QString& user)
        : keys(root), preKeys(bridge) {
        engine = std::make_unique<BenchEngine>(*keys.encryption, upload, recall, preKeys, session, bridge,
                                               keys.dirs.applicationSupportDir());
        QCoro::waitFor(keys.encryption->initialize(user));
        engine->setCurrentUser(user);
        QCoro::waitFor(engine->switchAccount(user));
        QCoro::waitFor(engine->loadLocalHistory());
        engine->setBackupKey(QStringLiteral("bench-password"), user);
    }
    KeyHolder keys;
    MemoryPreferencesStore prefs;
    DeviceIdentity identity{prefs};
    WebSocketBridgeService bridge{identity};
    PreKeyService preKeys;
    FileUploadServiceBase upload;
    MessageRecallService recall;
    SessionService session;
    std::unique_ptr<BenchEngine> engine;
};

// The "messages_since" answer holding `n` messages encrypted by alice for bob.
Json encryptedCatchUp(KeyHolder& alice, KeyHolder& bob, int n) {
    brenvoly::testing::CapturedPreKeys captured;
    PreKeyServiceBase(captured).uploadPreKeys(*bob.encryption);
    const auto bundle = signal_protocol::PreKeyBundleParser::parse(captured.bundle);
    QCoro::waitFor(alice.encryption->processPreKeyBundle(QStringLiteral("bob"), *bundle));
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-3600);
    Json list = Json::array();
    for (int i = 0; i < n; ++i) {
        const QByteArray cipher = QCoro::waitFor(alice.encryption->encryptMessage(
            QStringLiteral("bob"), QStringLiteral("Nachricht %1 aus dem Offline-Stapel").arg(i).toUtf8()));
        Json body = Json::object();
        body["message"] = json::toStd(json::base64(cipher));
        body["messageType"] = "normal";
        Json e = Json::object();
        e["id"] = json::toStd(QStringLiteral("m-%1").arg(i));
        e["from"] = json::toStd(normalizeJid(QStringLiteral("alice")));
        e["to"] = json::toStd(normalizeJid(QStringLiteral("bob")));
        e["body"] = json::dump(body);
        e["timestamp"] = json::toStd(json::isoUtc(start.addMSecs(i)));
        list.push_back(std::move(e));
    }
    Json payload = Json::object();
    payload["messages"] = std::move(list);
    payload["since"] = "1970-01-01T00:00:00.000Z";
    Json frame = Json::object();
    frame["type"] = "messages_since";
    frame["payload"] = std::move(payload);
    return frame;
}

void BM_CatchUp(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        QTemporaryDir dir;
        KeyHolder alice(dir.filePath(QStringLiteral("alice")));
        QCoro::waitFor(alice.encryption->initialize(QStringLiteral("alice")));
        Recipient bob(dir.filePath(QStringLiteral("bob")), QStringLiteral("bob"));
        const Json frame = encryptedCatchUp(alice, bob.keys, n);

        bool changed = false;
        QObject::connect(bob.engine.get(), &ChatProvider::changed, [&changed] { changed = true; });
        QElapsedTimer timer;
        timer.start();
        bob.engine->handleIncomingMessage(frame);
        while (!changed) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // The store runs its work in order: this answer comes after every save of the catch-up.
        QCoro::waitFor(bob.engine->store().contains(normalizeJid(QStringLiteral("alice")), QStringLiteral("m-0")));
        const double seconds = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        const auto held = bob.engine->getMessagesForConversation(normalizeJid(QStringLiteral("alice"))).size();
        if (held != n) state.SkipWithError("not every message was caught up");
        g_seconds["catchup/" + std::to_string(n)] = seconds;
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_CatchUp)->Arg(1000)->Arg(4000)->Arg(5000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LoadHistory(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    const QString peer = normalizeJid(QStringLiteral("alice"));
    Recipient bob(dir.filePath(QStringLiteral("bob")), QStringLiteral("bob"));
    const QDateTime start = QDateTime::currentDateTime().addDays(-10);
    QList<MessageStoreItem> items;
    for (int i = 0; i < n; ++i) {
        const Message m(QStringLiteral("h-%1").arg(i), peer, normalizeJid(QStringLiteral("bob")),
                        QStringLiteral("Verlauf %1").arg(i), MessageType::text, start.addSecs(i),
                        MessageStatus::delivered);
        items.append(MessageStoreItem{peer, m, QStringLiteral("received")});
    }
    QCoro::waitFor(bob.engine->store().saveAll(items));
    for (auto _ : state) {
        // As after a logout and a new login: memory empty, the history comes from the store.
        bob.engine->clearLocalState();
        // Floor: the store's own read of the whole conversation.
        QElapsedTimer floorTimer;
        floorTimer.start();
        const auto rows = QCoro::waitFor(bob.engine->store().getForConversation(peer));
        g_seconds["history/floor"] = floorTimer.nsecsElapsed() / 1e9;
        QElapsedTimer timer;
        timer.start();
        QCoro::waitFor(bob.engine->loadLocalHistory());
        const double seconds = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        g_seconds["history/load"] = seconds;
        if (bob.engine->getMessagesForConversation(peer).size() != n || rows.size() != n) {
            state.SkipWithError("history incomplete");
        }
    }
}
BENCHMARK(BM_LoadHistory)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_seconds.count("catchup/1000") && g_seconds.count("catchup/4000")) {
        std::printf("catch-up 4000 / 1000 messages: %.2fx (goal: within 4.5x)\n",
                    g_seconds["catchup/4000"] / g_seconds["catchup/1000"]);
    }
    if (g_seconds.count("catchup/5000")) {
        std::printf("catch-up of 5000 messages: %.2f s (goal: under 3 s)\n", g_seconds["catchup/5000"]);
    }
    if (g_seconds.count("history/load") && g_seconds.count("history/floor")) {
        std::printf("history load of 10000 messages: %.1f ms, %.2fx the store's read (%.1f ms)\n",
                    g_seconds["history/load"] * 1e3,
                    g_seconds["history/load"] / g_seconds["history/floor"],
                    g_seconds["history/floor"] * 1e3);
    }
    return 0;
}
