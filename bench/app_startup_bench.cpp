// Start-up of Brenvoly Shell to the login screen painted, and the peak RSS at that moment, each
// against a bare Qt Widgets window painted in the same run; the RSS after logging in with a
// history of 10,000 messages. Every case runs in a fresh child process of this program (the
// first start of a process is what is measured); the child prints its figures on one line.
#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>

#include "desktop/app/app_view.h"
#include "desktop/app/messenger_desktop_app.h"
#include "desktop/platform/desktop_notifier.h"
#include "desktop/platform/display_metrics.h"
#include "desktop/platform/fixed_app_directories.h"
#include "desktop/platform/memory_keychain.h"
#include "desktop/platform/memory_preferences_store.h"
#include "desktop/platform/qt_window_control.h"
#include "desktop/platform/tray_icon.h"
#include "desktop/providers/chat_provider.h"
#include "desktop/services/message_store.h"
#include "desktop/ui/login_screen.h"
#include "desktop/ui/main_screen.h"
#include "shared/models/jid.h"
#include "support/task_wait.h"
#include "support/wait_until.h"
#include "app_bench_support.h"

using namespace brenvoly;
using namespace brenvoly::bench;

namespace {

// Child: the App's window until its login screen has painted. Prints "<ms> <peak KiB>".
int childApp(int argc, char** argv) {
    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QMainWindow window;
    AppOptions options;
    options.server.host = QStringLiteral("127.0.0.1");
    options.server.port = 1;
    startApp(window, dir.path(), options);
    PaintWatch watch;
    const bool ok = testing::waitUntil([&] {
        // The screen's own area may be covered whole by opaque children, which then paint in
        // its place: the first paint of the screen or of anything inside it counts.
        for (LoginScreen* s : window.findChildren<LoginScreen*>()) {
            QList<QWidget*> widgets = s->findChildren<QWidget*>();
            widgets.append(s);
            for (QWidget* w : widgets) {
                if (!w->property("watched").toBool()) {
                    w->installEventFilter(&watch);
                    w->setProperty("watched", true);
                }
            }
        }
        return watch.painted;
    }, 30000);
    std::printf("%lld %lld\n", ok ? static_cast<long long>(clock.elapsed()) : -1LL, statusKiB("VmHWM:"));
    return ok ? 0 : 1;
}

// Child: a bare Qt Widgets window until it has painted. Prints "<ms> <peak KiB>".
int childBare(int argc, char** argv) {
    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(1200, 800);
    PaintWatch watch;
    window.installEventFilter(&watch);
    window.show();
    const bool ok = testing::waitUntil([&] { return watch.painted; }, 30000);
    std::printf("%lld %lld\n", ok ? static_cast<long long>(clock.elapsed()) : -1LL, statusKiB("VmHWM:"));
    return ok ? 0 : 1;
}

// Child: log in with 10,000 stored messages and print "<ms> <RSS KiB>" once they are loaded.
int childHistory(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir dir;
    AliceServer alice;
    {
        MessageStore store(dir.path() + QStringLiteral("/support"));
        testing::waitTask(store.setAccount(QStringLiteral("alice")));
        QList<MessageStoreItem> items;
        const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-30);
        const QString me = normalizeJid(QStringLiteral("alice"));
        for (int i = 0; i < 10000; ++i) {
            const QString peer = normalizeJid(QStringLiteral("peer%1").arg(i % 20));
            const bool mine = i % 3 == 0;
            Message m = Message::fromBody(QStringLiteral("m%1").arg(i), mine ? me : peer, mine ? peer : me,
                                          QStringLiteral("Nachricht Nummer %1 mit etwas Text").arg(i),
                                          start.addSecs(i * 60));
            items.append(MessageStoreItem{peer, m, mine ? QStringLiteral("sent") : QStringLiteral("received")});
        }
        testing::waitTask(store.saveAll(items));
    }
    QMainWindow window;
    AppView* view = startApp(window, dir.path(), alice.appOptions());
    if (!appReady(view)) return 1;
    QElapsedTimer clock;
    clock.start();
    AppServices* services = loginAlice(view);
    if (!services) return 1;
    ChatProvider& engine = services->get<ChatProvider>();
    const bool ok = testing::waitUntil([&] {
        int n = 0;
        for (const Conversation& c : engine.conversations()) n += static_cast<int>(c.messages().size());
        return n >= 10000 && window.findChild<MainScreen*>() != nullptr;
    }, 60000);
    std::printf("%lld %lld\n", ok ? static_cast<long long>(clock.elapsed()) : -1LL, statusKiB("VmRSS:"));
    return ok ? 0 : 1;
}

void BM_StartUpToLoginPainted(benchmark::State& state) {
    double appMs = 0, bareMs = 0, appKiB = 0, bareKiB = 0;
    int n = 0;
    for (auto _ : state) {
        const Figures bare = runChild("bare");
        const Figures app = runChild("app");
        bareMs += bare.ms;
        appMs += app.ms;
        bareKiB = std::max(bareKiB, bare.kib);
        appKiB = std::max(appKiB, app.kib);
        ++n;
    }
    state.counters["app_ms"] = appMs / n;
    state.counters["bare_ms"] = bareMs / n;
    state.counters["time_ratio"] = bareMs > 0 ? appMs / bareMs : 0;  // goal <= 2
    state.counters["app_peak_MiB"] = appKiB / 1024;
    state.counters["bare_peak_MiB"] = bareKiB / 1024;
    state.counters["extra_peak_MiB"] = (appKiB - bareKiB) / 1024;  // goal <= 50
}
BENCHMARK(BM_StartUpToLoginPainted)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_RssAfterLoginWith10000Messages(benchmark::State& state) {
    Figures f;
    for (auto _ : state) f = runChild("history");
    state.counters["login_to_loaded_ms"] = f.ms;
    state.counters["rss_MiB"] = f.kib / 1024;  // goal <= 100
}
BENCHMARK(BM_RssAfterLoginWith10000Messages)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) {
        if (std::strcmp(argv[2], "app") == 0) return childApp(argc, argv);
        if (std::strcmp(argv[2], "bare") == 0) return childBare(argc, argv);
        if (std::strcmp(argv[2], "history") == 0) return childHistory(argc, argv);
        return 2;
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
