// The chat timeline on a long conversation (10,000 and 50,000 messages), 1200 x 800:
//   open:   building the rows and showing the newest screen;
//   paint:  laying out and painting one screen of bubbles into an image, against the floor of
//           painting the same texts as plain lines with QPainter::drawText;
//   append: one new message arriving while the conversation is open (rows handed to the view,
//           the screen painted), with and without rebuilding every row from the message list.
// Goals: a screen paints in under 8 ms and an arrival shows in under 16 ms, at both lengths.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTimeZone>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <algorithm>
#include <map>
#include <vector>
#include <string>

#include "ui_bench_main.h"
#include "brenvoly_ui/chat/chat_timeline_view.h"
#include "brenvoly_ui/chat/message_bubble.h"
#include "brenvoly_ui/chat/message_group.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "support/ui/ui_test_env.h"

namespace brenvoly {
namespace {

std::map<std::string, double> g_ms;

const QString kMe = QStringLiteral("anna@brenvoly.de");
const QString kPeer = QStringLiteral("ben@brenvoly.de");
const QSize kScreen(1200, 800);

QList<Message> conversation(int n) {
    static const QStringList texts{
        QStringLiteral("Hallo, wie geht's?"),
        QStringLiteral("Gut, danke! Hast du die Unterlagen für Montag schon gesehen? Ich habe sie dir gestern "
                       "geschickt, mit den Änderungen von Jörg."),
        QStringLiteral("Ja 👍"),
        QStringLiteral("Schau mal https://example.org/artikel?id=42 – ziemlich spannend, besonders der Teil über "
                       "Verschlüsselung und Schlüsselaustausch."),
        QStringLiteral("Treffen wir uns um 18 Uhr am Bahnhof?"),
    };
    QList<Message> list;
    list.reserve(n);
    const QDateTime start(QDate(2026, 1, 1), QTime(8, 0), QTimeZone::utc());
    for (int i = 0; i < n; ++i) {
        const QString& from = i % 3 ? kPeer : kMe;
        list.append(Message(QString::number(i), from, from == kMe ? kPeer : kMe, texts[i % texts.size()],
                            MessageType::text, start.addSecs(i * 97), MessageStatus::read));
    }
    return list;
}

struct OpenView {
    BubbleEnvironment env;
    std::unique_ptr<ChatTimelineView> view;
    QImage image{kScreen, QImage::Format_ARGB32_Premultiplied};
    QList<Message> messages;
    ChatEntryList entries;

    explicit OpenView(int n) : messages(conversation(n)) {
        env.resolveMediaUrl = [](const QString& p) { return p; };
        env.formatFileSize = [](std::int64_t s) { return QString::number(s); };
        view = std::make_unique<ChatTimelineView>(env);
        view->setCurrentUserJid(kMe);
        view->resize(kScreen);
    }
    void paint() {
        image.fill(Qt::transparent);
        view->viewport()->render(&image);
    }
};

double ms(const QElapsedTimer& t) {
    return t.nsecsElapsed() / 1e6;
}

// The median of the rounds: other work on a shared machine stretches single rounds.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Fonts, glyph caches and the style are loaded once before anything is timed.
void warmUp() {
    OpenView v(50);
    v.entries = buildChatEntries(v.messages, std::nullopt);
    v.view->setEntries(v.entries);
    v.paint();
}

void BM_Open(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        OpenView v(n);
        QElapsedTimer t;
        t.start();
        v.entries = buildChatEntries(v.messages, std::nullopt);
        v.view->setEntries(v.entries);
        v.paint();
        const double elapsed = ms(t);
        state.SetIterationTime(elapsed / 1e3);
        g_ms["open/" + std::to_string(n)] = elapsed;
    }
}
BENCHMARK(BM_Open)->Arg(10000)->Arg(50000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// One screen of bubbles laid out anew and painted; the rows are those the view shows last.
void BM_PaintScreen(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    OpenView v(n);
    v.entries = buildChatEntries(v.messages, std::nullopt);
    v.view->setEntries(v.entries);
    v.paint();
    QList<std::shared_ptr<const MessageEntry>> screen;
    for (int row = v.view->rowCount() - 1; row >= 0; --row) {
        const QRect r = v.view->rowRect(row);
        if (r.bottom() < 0) {
            break;
        }
        if (auto m = std::dynamic_pointer_cast<const MessageEntry>(v.view->entries()[row])) {
            screen.prepend(m);
        }
    }
    const BubbleViewState viewState;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::vector<double> rounds;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        v.image.fill(Qt::transparent);
        QPainter p(&v.image);
        qreal y = 0;
        for (const auto& e : screen) {
            BubbleOptions o;
            o.currentUserJid = kMe;
            o.isOwn = e->message().fromJid() == kMe;
            o.firstInGroup = e->first();
            o.lastInGroup = e->last();
            MessageBubble b(e->message(), o, v.env);
            b.layout(kScreen.width(), now, viewState);
            b.paint(p, QPointF(0, y), viewState);
            y += b.height();
        }
        p.end();
        const double elapsed = ms(t);
        state.SetIterationTime(elapsed / 1e3);
        rounds.push_back(elapsed);
    }
    g_ms["paint/" + std::to_string(n)] = median(rounds);
    g_ms["paint/rows"] = screen.size();
}
BENCHMARK(BM_PaintScreen)->Arg(10000)->Arg(50000)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);

// Floor: the same screen's texts as plain lines.
void BM_PaintFloor(benchmark::State& state) {
    const QList<Message> messages = conversation(60);
    QImage image(kScreen, QImage::Format_ARGB32_Premultiplied);
    const QFont font = ui::AppTheme::baseFont(14);
    std::vector<double> rounds;
    const int lines = static_cast<int>(g_ms.count("paint/rows") ? g_ms["paint/rows"] : 12);
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setFont(font);
        p.setPen(Qt::white);
        for (int i = 0; i < lines; ++i) {
            p.drawText(QPointF(8, 20 + i * 20), messages[i % messages.size()].body());
        }
        p.end();
        const double elapsed = ms(t);
        state.SetIterationTime(elapsed / 1e3);
        rounds.push_back(elapsed);
    }
    g_ms["floor"] = median(rounds);
}
BENCHMARK(BM_PaintFloor)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);

// One arrival while open: the rows handed to the view and the screen painted. With `rebuild`,
// every row is built again from the message list first (as a panel without a row cache would).
void appendCase(benchmark::State& state, bool rebuild) {
    const int n = static_cast<int>(state.range(0));
    OpenView v(n);
    v.entries = buildChatEntries(v.messages, std::nullopt);
    v.view->setEntries(v.entries);
    v.paint();
    int next = n;
    std::vector<double> rounds;
    for (auto _ : state) {
        const Message m(QString::number(next), kPeer, kMe, QStringLiteral("Neue Nachricht %1").arg(next),
                        MessageType::text, v.messages.last().timestamp().addSecs(400), MessageStatus::delivered);
        ++next;
        QElapsedTimer t;
        t.start();
        v.messages.append(m);
        if (rebuild) {
            v.entries = buildChatEntries(v.messages, std::nullopt);
        } else {
            v.entries.append(std::make_shared<MessageEntry>(m, true, true));
        }
        v.view->setEntries(v.entries);
        v.paint();
        const double elapsed = ms(t);
        state.SetIterationTime(elapsed / 1e3);
        rounds.push_back(elapsed);
        if (!v.view->isAtBottom()) {
            state.SkipWithError("the new message is not in view");
        }
    }
    g_ms[std::string(rebuild ? "rebuild/" : "append/") + std::to_string(n)] = median(rounds);
}
void BM_Append(benchmark::State& state) { appendCase(state, false); }
void BM_AppendRebuildingRows(benchmark::State& state) { appendCase(state, true); }
BENCHMARK(BM_Append)->Arg(10000)->Arg(50000)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendRebuildingRows)->Arg(10000)->Arg(50000)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brenvoly

int main(int argc, char** argv) {
    if (!brenvoly::runUiBenchmarks(argc, argv, brenvoly::warmUp)) {
        return 1;
    }
    auto& g = brenvoly::g_ms;
    for (const char* n : {"10000", "50000"}) {
        const std::string k(n);
        if (g.count("open/" + k)) {
            std::printf("open %s messages (rows + newest screen): %.1f ms\n", n, g["open/" + k]);
        }
        if (g.count("paint/" + k) && g.count("floor")) {
            std::printf("screen of %.0f bubbles at %s (median): %.2f ms, %.1fx the drawText floor (%.2f ms) (goal: < 8 ms)\n",
                        g["paint/rows"], n, g["paint/" + k], g["paint/" + k] / g["floor"], g["floor"]);
        }
        if (g.count("append/" + k)) {
            std::printf("append at %s (median): %.2f ms (goal: < 16 ms)\n", n, g["append/" + k]);
        }
        if (g.count("rebuild/" + k)) {
            std::printf("append at %s, every row rebuilt: %.2f ms\n", n, g["rebuild/" + k]);
        }
    }
    if (g.count("paint/10000") && g.count("paint/50000")) {
        std::printf("paint 50000 / 10000: %.2fx (goal: about 1x)\n", g["paint/50000"] / g["paint/10000"]);
    }
    if (g.count("append/10000") && g.count("append/50000")) {
        std::printf("append 50000 / 10000: %.2fx (goal: about 1x)\n", g["append/50000"] / g["append/10000"]);
    }
    return 0;
}
