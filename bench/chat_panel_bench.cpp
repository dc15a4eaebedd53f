// Opening a conversation of 10,000 messages in the chat panel until its timeline has painted,
// against the message store's own load of the newest page of that conversation (the floor), in
// one run; then scrolling through the whole conversation page by page; and the peak RSS of the
// whole App with it open. Runs in a child process of this program (a fresh App, logged in at the
// loopback test server); the child prints its figures on one line.
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QScrollBar>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>

#include "app_bench_support.h"
#include "brenvoly_ui/chat/chat_timeline_view.h"
#include "desktop/app/messenger_desktop_app.h"
#include "desktop/providers/chat_provider.h"
#include "desktop/services/message_store.h"
#include "desktop/ui/chat_panel.h"
#include "desktop/ui/main_screen.h"
#include "shared/models/jid.h"
#include "support/task_wait.h"
#include "support/wait_until.h"

using namespace brenvoly;
using namespace brenvoly::bench;

namespace {

constexpr int kMessages = 10000;

// Notes the clock's reading at the first paint of the watched widget.
class PaintClock : public QObject {
public:
    explicit PaintClock(const QElapsedTimer& clock) : clock_(clock) {}
    qint64 paintedAtNs = -1;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint && paintedAtNs < 0) paintedAtNs = clock_.nsecsElapsed();
        return false;
    }

private:
    const QElapsedTimer& clock_;
};

// Child: prints "<store newest page ms> <panel open ms> <scroll-through ms> <pages> <peak KiB>".
int childPanel(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir dir;
    AliceServer alice;
    const QString me = normalizeJid(QStringLiteral("alice"));
    const QString peer = normalizeJid(QStringLiteral("bob"));
    {
        MessageStore store(dir.path() + QStringLiteral("/support"));
        testing::waitTask(store.setAccount(QStringLiteral("alice")));
        QList<MessageStoreItem> items;
        const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-60);
        for (int i = 0; i < kMessages; ++i) {
            const bool mine = i % 3 == 0;
            QString text = QStringLiteral("Nachricht Nummer %1 – Grüße vom Ufer 🌊").arg(i);
            if (i % 7 == 0) text += QStringLiteral(" und ein längerer Satz, der in der Blase umbrechen muss, damit die Zeilen nicht alle gleich hoch sind.");
            const Message m = Message::fromBody(QStringLiteral("m%1").arg(i), mine ? me : peer, mine ? peer : me, text,
                                                start.addSecs(i * 300));
            items.append(MessageStoreItem{peer, m, mine ? QStringLiteral("sent") : QStringLiteral("received")});
        }
        testing::waitTask(store.saveAll(items));
    }
    QMainWindow window;
    AppServices* services = showLoggedInAlice(window, dir.path(), alice.appOptions());
    if (!services) return 1;
    ChatProvider& engine = services->get<ChatProvider>();
    MainScreen* main = nullptr;
    if (!testing::waitUntil([&] {
            main = window.findChild<MainScreen*>();
            return engine.getMessagesForConversation(peer).size() >= kMessages && main && main->isVisible();
        }, 60000)) {
        return 1;
    }

    // The floor: the store's own load of the conversation's newest page (50 messages), on a
    // store of its own over the same file, opened before the clock starts.
    MessageStore floorStore(dir.path() + QStringLiteral("/support"));
    testing::waitTask(floorStore.setAccount(QStringLiteral("alice")));
    testing::waitTask(floorStore.contains(peer, QStringLiteral("x")));
    QElapsedTimer clock;
    clock.start();
    const QList<Message> page = testing::waitTask(floorStore.getForConversation(peer, 50));
    const qint64 floorNs = clock.nsecsElapsed();
    if (page.size() != 50) return 1;

    // Opening the conversation in the panel until its timeline has painted.
    ChatTimelineView* timeline = main->chatPanel()->timeline();
    PaintClock watch(clock);
    timeline->viewport()->installEventFilter(&watch);
    clock.restart();
    main->_selectChat(peer);
    if (!testing::waitUntil([&] { return watch.paintedAtNs >= 0 && main->chatPanel()->peer() == peer; }, 30000)) return 1;
    const qint64 openNs = watch.paintedAtNs;

    // Scrolling from the end to the start, one page at a time, each page painted.
    QScrollBar* bar = timeline->verticalScrollBar();
    int pages = 0;
    clock.restart();
    // Older messages join the timeline as the view nears its top (after the event loop turns).
    ChatPanel* panel = main->chatPanel();
    while (pages < 100000) {
        if (bar->value() > bar->minimum()) {
            bar->setValue(bar->value() - bar->pageStep());
            timeline->viewport()->repaint();
            ++pages;
        }
        QCoreApplication::processEvents();
        if (bar->value() == bar->minimum() && panel->filteredMessages().size() >= kMessages) break;
    }
    const qint64 scrollNs = clock.nsecsElapsed();
    std::printf("%.3f %.3f %.3f %d %lld\n", floorNs / 1e6, openNs / 1e6, scrollNs / 1e6, pages, statusKiB("VmHWM:"));
    return 0;
}

void BM_OpenConversationOf10000Messages(benchmark::State& state) {
    QList<double> v;
    for (auto _ : state) v = runChildValues("panel");
    if (v.size() != 5) {
        state.SkipWithError("the child did not report its figures");
        return;
    }
    state.counters["store_newest_page_ms"] = v[0];
    state.counters["panel_first_paint_ms"] = v[1];
    state.counters["panel_added_ms"] = v[1] - v[0];  // goal <= 50
    state.counters["ratio_to_floor"] = v[0] > 0 ? v[1] / v[0] : 0;
    state.counters["scroll_through_ms"] = v[2];
    state.counters["scroll_pages"] = v[3];
    state.counters["ms_per_page"] = v[3] > 0 ? v[2] / v[3] : 0;
    state.counters["app_peak_MiB"] = v[4] / 1024;  // goal <= 100
}
BENCHMARK(BM_OpenConversationOf10000Messages)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) {
        if (std::strcmp(argv[2], "panel") == 0) return childPanel(argc, argv);
        return 2;
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
