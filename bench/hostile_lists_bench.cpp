// Painted lists of hostile entries, through the App's own list widgets in a window painted like
// the App's (headless):
//   thread:     one support ticket of 800 messages, each 1,250 emoji with a skin tone (5,000
//               units, as long as the message box takes), in a 560 x 640 window; the same of
//               right-to-left overrides of 5,000 units each, and of right-to-left isolates;
//   inquiries:  the administrators' inquiries of the settings, 200 of 1,024 emoji each, and 1,200
//               of 2,048 lines each (as long as an inquiry shows), in a 600 x 800 window.
// For each: the longest time the window does not answer (one event loop turn, or the step
// itself) while the list opens and is measured, while End is pressed and the list settles, and
// while it is read page by page (Page Down, one frame each). Goal: at most 250 ms each, also on
// a busy machine (run it with taskset on two cores and a spinning process on each).
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "desktop/ui/inquiry_list.h"
#include "desktop/ui/support_thread_view.h"
#include "ui_bench_main.h"

namespace brenvoly {
namespace {

struct Figures {
    double open = 0;
    double end = 0;
    double page = 0;
    int pages = 0;
};
std::map<std::string, Figures> g_cases;

// The longest turn of the event loop while it runs for `ms` milliseconds (or until `done`).
double longestTurn(int ms, const std::function<bool()>& done = {}) {
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer turn;
    turn.start();
    double longest = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, turn.nsecsElapsed() / 1e6);
        turn.restart();
    });
    ticker.start();
    while (clock.elapsed() < ms && !(done && done())) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    longest = std::max(longest, turn.nsecsElapsed() / 1e6);
    return longest;
}

// How long `step` takes, with the frame it leads to.
double stepTime(QWidget& window, const std::function<void()>& step) {
    QElapsedTimer t;
    t.start();
    step();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    window.repaint();
    return t.nsecsElapsed() / 1e6;
}

void keyClick(QWidget* w, Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// Opens `list` in a window of `size`, then presses End, then goes back to the top and reads
// `pages` pages with Page Down; the figures under `name`.
void run(benchmark::State& state, const std::string& name, PaintedListView* list, const std::function<void()>& fill, QSize size,
         int pages) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(list);
    window.resize(size);
    Figures f;
    QElapsedTimer total;
    total.start();
    f.open = stepTime(window, [&] {
        fill();
        window.show();
    });
    f.open = std::max(f.open, longestTurn(3000));
    list->setFocus(Qt::TabFocusReason);
    f.end = stepTime(window, [&] { keyClick(list, Qt::Key_End); });
    f.end = std::max(f.end, longestTurn(2000));
    keyClick(list, Qt::Key_Home);
    longestTurn(200);
    for (int i = 0; i < pages; ++i) {
        f.page = std::max(f.page, stepTime(window, [&] { keyClick(list, Qt::Key_PageDown); }));
        // With the turns after it, in which rows in sight not yet ready are painted whole.
        f.page = std::max(f.page, longestTurn(60));
    }
    f.pages = pages;
    state.SetIterationTime(total.nsecsElapsed() / 1e9);
    g_cases[name] = f;
}

// A support thread of 800 messages of `body`.
void thread(benchmark::State& state, const std::string& name, const QString& body) {
    for (auto _ : state) {
        auto* thread = new SupportThreadView;
        run(state, name, thread,
            [&] {
                QList<SupportMessageRow> rows;
                for (int i = 0; i < 800; ++i) rows.append({body, QStringLiteral("Support · 07.03. 09:05"), i % 2 == 0});
                thread->setRows(std::move(rows));
            },
            QSize(560, 640), 60);
    }
}

// One direction span of `units` units: `open`, words up to its end, the closing control.
QString span(QChar open, QChar close, const QString& words, int units) {
    return QString(open) + words.repeated(units / int(words.size()) + 1).left(units - 2) + QString(close);
}

void BM_EmojiThread(benchmark::State& state) { thread(state, "thread of 800 x 1,250 emoji", QStringLiteral("👍🏽").repeated(1250)); }
BENCHMARK(BM_EmojiThread)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OverrideThread(benchmark::State& state) {
    thread(state, "thread of 800 x override of 5,000", span(QChar(0x202E), QChar(0x202C), QStringLiteral("txet desrever שלום 123 "), 5000));
}
BENCHMARK(BM_OverrideThread)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_IsolateThread(benchmark::State& state) {
    thread(state, "thread of 800 x isolate of 5,000", span(QChar(0x2067), QChar(0x2069), QStringLiteral("שלום עולם, hello (123) "), 5000));
}
BENCHMARK(BM_IsolateThread)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void inquiries(benchmark::State& state, const std::string& name, int count, const QString& message) {
    for (auto _ : state) {
        auto* list = new InquiryList;
        run(state, name, list,
            [&] {
                QList<Inquiry> shown;
                for (int i = 0; i < count; ++i) shown.append(Inquiry::fromJson(Json{{"message", message.toStdString()}, {"created_at", "2025-03-05T10:00:00Z"}}));
                list->setInquiries(shown);
            },
            QSize(600, 800), 300);
    }
}

void BM_EmojiInquiries(benchmark::State& state) { inquiries(state, "inquiries 200 x 1,024 emoji", 200, QStringLiteral("😀").repeated(1024)); }
BENCHMARK(BM_EmojiInquiries)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_TallInquiries(benchmark::State& state) {
    inquiries(state, "inquiries 1,200 x 2,048 lines", 1200, QStringLiteral("x\n").repeated(2048));
}
BENCHMARK(BM_TallInquiries)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brenvoly

int main(int argc, char** argv) {
    if (!brenvoly::runUiBenchmarks(argc, argv)) return 1;
    for (const auto& [name, f] : brenvoly::g_cases) {
        std::printf("%-34s longest block: opening %7.1f ms, End %7.1f ms, %d pages %7.1f ms (goal: each <= 250 ms)\n", name.c_str(), f.open,
                    f.end, f.pages, f.page);
    }
    return 0;
}
