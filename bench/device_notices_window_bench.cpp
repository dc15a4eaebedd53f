// Frames naming a new device of the user's own account, with the window's parts watching: the
// whole App logged in at the loopback test server with 1,000 conversations, 200 such frames
// arriving in one turn of the event loop, on the home tab (the conversation list) and on the
// contacts tab. Each case prints the longest block of the event loop from the frames until the
// window has settled, and the cost of one frame over that whole stretch. Runs in a child process
// of this program (a fresh App per case); the child prints its figures on one line.
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>

#include "app_bench_support.h"
#include "bench_support.h"
#include "desktop/app/messenger_desktop_app.h"
#include "desktop/providers/chat_provider.h"
#include "desktop/services/message_store.h"
#include "desktop/ui/app_router.h"
#include "desktop/ui/contacts_screen.h"
#include "desktop/ui/main_screen.h"
#include "shared/models/jid.h"
#include "shared/util/json_util.h"
#include "support/task_wait.h"
#include "support/wait_until.h"

using namespace brenvoly;
using namespace brenvoly::bench;

namespace {

constexpr int kChats = 1000;
constexpr int kFrames = 200;

Json ownDeviceFrame(int i) {
    Json p = Json::object();
    p["contactJid"] = "alice";
    p["deviceName"] = json::toStd(QStringLiteral("Gerät %1").arg(i));
    p["platform"] = "linux";
    Json f = Json::object();
    f["type"] = "peer_device_added";
    f["payload"] = std::move(p);
    return f;
}

// Child: prints "<longest block ms> <ms per frame> <frames' own turn ms> <turns after it ms>";
// `tab` is "home" or "contacts".
int childFrames(int argc, char** argv, const char* tab) {
    QApplication app(argc, argv);
    QTemporaryDir dir;
    AliceServer alice;
    const QString me = normalizeJid(QStringLiteral("alice"));
    {
        // One message with each of 1,000 peers, so the App loads 1,000 conversations.
        MessageStore store(dir.path() + QStringLiteral("/support"));
        testing::waitTask(store.setAccount(QStringLiteral("alice")));
        QList<MessageStoreItem> items;
        const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-10);
        for (int i = 0; i < kChats; ++i) {
            const QString peer = normalizeJid(QStringLiteral("peer%1").arg(i));
            const Message m = Message::fromBody(QStringLiteral("m%1").arg(i), peer, me,
                                                QStringLiteral("Hallo von Nummer %1").arg(i), start.addSecs(i * 60));
            items.append(MessageStoreItem{peer, m, QStringLiteral("received")});
        }
        testing::waitTask(store.saveAll(items));
    }
    QMainWindow window;
    AppServices* services = showLoggedInAlice(window, dir.path(), alice.appOptions());
    if (!services) return 1;
    ChatProvider& engine = services->get<ChatProvider>();
    if (!testing::waitUntil([&] {
            const MainScreen* main = window.findChild<MainScreen*>();
            return engine.conversations().size() >= kChats && main && main->isVisible();
        }, 60000)) {
        return 1;
    }
    if (std::strcmp(tab, "contacts") == 0) {
        static_cast<AppView*>(window.centralWidget())->runtime()->root->router()->goNamed(QStringLiteral("contacts"));
        if (!testing::waitUntil([&] {
                const ContactsScreen* contacts = window.findChild<ContactsScreen*>();
                return contacts && contacts->isVisible();
            }, 30000)) {
            return 1;
        }
    }
    // Whatever the start still had queued runs before the clock starts.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();

    QList<Json> batch;
    for (int i = 0; i < kFrames; ++i) batch.append(ownDeviceFrame(i));
    bool delivered = false;
    qint64 framesStartNs = 0;
    qint64 framesEndNs = 0;
    BlockMeter meter;
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(0, [&] {
        framesStartNs = clock.nsecsElapsed();
        for (const Json& f : std::as_const(batch)) engine.handleIncomingMessage(f);
        framesEndNs = clock.nsecsElapsed();
        delivered = true;
    });
    while (!delivered) QCoreApplication::processEvents();
    // The turns after the frames' own: what the screens scheduled, and the window's paint.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    const qint64 endNs = clock.nsecsElapsed();
    std::printf("%.3f %.4f %.3f %.3f\n", meter.longestMs(), endNs / 1e6 / kFrames, (framesEndNs - framesStartNs) / 1e6,
                (endNs - framesEndNs) / 1e6);
    return 0;
}

void runCase(benchmark::State& state, const char* tab) {
    QList<double> v;
    for (auto _ : state) v = runChildValues(tab);
    if (v.size() != 4) {
        state.SkipWithError("the child did not report its figures");
        return;
    }
    state.counters["longest_block_ms"] = v[0];
    state.counters["ms_per_frame"] = v[1];
    state.counters["frames_turn_ms"] = v[2];
    state.counters["after_frames_ms"] = v[3];
}

void BM_OwnDeviceFramesOnHomeTab(benchmark::State& state) { runCase(state, "home"); }
BENCHMARK(BM_OwnDeviceFramesOnHomeTab)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_OwnDeviceFramesOnContactsTab(benchmark::State& state) { runCase(state, "contacts"); }
BENCHMARK(BM_OwnDeviceFramesOnContactsTab)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) {
        if (std::strcmp(argv[2], "home") == 0 || std::strcmp(argv[2], "contacts") == 0) {
            return childFrames(argc, argv, argv[2]);
        }
        return 2;
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("%d own-device frames with %d conversations in one turn: see longest_block_ms and ms_per_frame\n",
                kFrames, kChats);
    return 0;
}
