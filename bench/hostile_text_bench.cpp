// What a peer's long texts cost the window, in one run:
//   bubble: one bubble of 1 MiB without a space, one of 1 MiB in 20,000 lines and one of 1 KiB,
//           laid out and painted (first paint) and painted again with its layout kept (later
//           paint), against painting one screen of plain text lines with QPainter::drawText;
//           goals: a first paint under 16 ms for the 1 MiB bubbles, later paints of the same
//           order as the 1 KiB bubble's;
//   list:   one frame of the conversation list (420 x 900) over 1,000 conversations whose last
//           messages are 1 MiB long; goal: under 8 ms a frame;
//   open:   opening a chat of 10,000 messages (the chat panel's reaction filter, the rows, the
//           newest screen painted), 50 of them 1 MiB vapor texts, against the same chat with
//           short texts only; goal: within 2x;
//   search: the cross-device search's result dialog with 100 hits of 1 MiB without a space (and
//           senders of 1 MiB), opened and painted, against 100 short hits; goal: within 2x.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QTimeZone>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "ui_bench_main.h"
#include "brenvoly_ui/chat/chat_entry_cache.h"
#include "brenvoly_ui/chat/chat_timeline_view.h"
#include "brenvoly_ui/chat/message_bubble.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "brenvoly_ui/common/modal_overlay.h"
#include "desktop/ui/conversation_list.h"
#include "desktop/ui/peer_dialogs.h"
#include "shared/util/async.h"
#include "support/hostile_texts.h"
#include "support/ui/ui_test_env.h"

namespace brenvoly {
namespace {

// Medians in milliseconds, one entry per case, under keys such as "first/word_1mib",
// "later/text_1kib", "floor", "list", "open/big" or "search/short". Each benchmark writes its own
// keys after its loop and main reads them once the run is over, so a key spelled differently in
// the two places silently drops its line from the summary. A benchmark that did not run leaves no
// entry.
std::map<std::string, double> g_ms;

const QString kMe = QStringLiteral("anna@brenvoly.de");
const QString kPeer = QStringLiteral("ben@brenvoly.de");
const QSize kScreen(1200, 800);
// A fixed start in UTC, so that the messages carry the same times in each run whatever the
// machine's clock and time zone.
const QDateTime kStart(QDate(2026, 1, 1), QTime(8, 0), QTimeZone::utc());

// Goes through nanoseconds because QElapsedTimer::elapsed() gives whole milliseconds, too coarse
// for paints that may take a fraction of one.
double ms(const QElapsedTimer& t) {
    return t.nsecsElapsed() / 1e6;
}

// Takes its own copy, since it sorts. With an even count it answers the upper of the two middle
// values: of 20 rounds v[10], the 11th smallest. An empty vector gives 0 instead of an access out
// of range.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Built on the first call and then shared by reference by the bubbles and chat views here. The two
// callbacks do next to nothing (the path comes back unchanged, the size as bare digits), so they
// add hardly any time of their own to a measurement.
BubbleEnvironment& environment() {
    static BubbleEnvironment env = [] {
        BubbleEnvironment e;
        e.resolveMediaUrl = [](const QString& p) { return p; };
        e.formatFileSize = [](std::int64_t s) { return QString::number(s); };
        return e;
    }();
    return env;
}

// The numbers 0 to 2 are the benchmark argument from DenseRange(0, 2) and must stay in step with
// bubbleName, or a time is filed under another text's name. The short text is cut with left(1024),
// which counts UTF-16 units, not bytes.
QString bubbleText(int which) {
    switch (which) {
    case 0: return testing::mebibyteWord();
    case 1: return testing::twentyThousandLines();
    default: return testing::repeatedTo(QStringLiteral("Ein ganz gewöhnlicher Satz mit Wörtern. "), 1024).left(1024);
    }
}

// The options of a peer's bubble seen by kMe.
BubbleOptions viewerOptions() {
    BubbleOptions options;
    options.currentUserJid = kMe;
    return options;
}

// These names form the second half of the keys in g_ms; main's loop lists the same three.
const char* bubbleName(int which) {
    return which == 0 ? "word_1mib" : which == 1 ? "lines_20000" : "text_1kib";
}

// ---- bubble ------------------------------------------------------------------------------------

void BM_BubbleFirstPaint(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const Message m(QStringLiteral("b"), kPeer, kMe, bubbleText(which), MessageType::text, kStart,
                    MessageStatus::delivered);
    QImage image(kScreen, QImage::Format_ARGB32_Premultiplied);
    // Read once before the rounds, so that they all lay out against the same current time.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::vector<double> rounds;
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QElapsedTimer t;
        t.start();
        // A new bubble in each round, built after the clock has started: no layout is left over
        // from the round before, so construction, layout and paint all count.
        MessageBubble bubble(m, viewerOptions(), environment());
        bubble.layout(kScreen.width(), now, {});
        QPainter p(&image);
        bubble.paint(p, QPointF(0, 0), {});
        // Ends the painting before the clock is read, so that whatever the painter still has to
        // finish is inside the measured time.
        p.end();
        const double elapsed = ms(t);
        // SetIterationTime takes seconds, while elapsed is in milliseconds.
        state.SetIterationTime(elapsed / 1e3);
        rounds.push_back(elapsed);
    }
    g_ms[std::string("first/") + bubbleName(which)] = median(rounds);
}
// Runs the function for 0, 1 and 2 in turn. The fixed 20 iterations make each median rest on 20
// rounds, instead of on a count the library picks from the speed.
BENCHMARK(BM_BubbleFirstPaint)->DenseRange(0, 2)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BubbleLaterPaint(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const Message m(QStringLiteral("b"), kPeer, kMe, bubbleText(which), MessageType::text, kStart,
                    MessageStatus::delivered);
    QImage image(kScreen, QImage::Format_ARGB32_Premultiplied);
    // One bubble for all rounds, laid out once before the loop, so that only paint is timed.
    // Anything the first paint still does on demand falls into round one, and the median of 50
    // leaves that outlier out.
    MessageBubble bubble(m, viewerOptions(), environment());
    bubble.layout(kScreen.width(), QDateTime::currentDateTimeUtc(), {});
    std::vector<double> rounds;
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QElapsedTimer t;
        t.start();
        QPainter p(&image);
        bubble.paint(p, QPointF(0, 0), {});
        p.end();
        const double elapsed = ms(t);
        state.SetIterationTime(elapsed / 1e3);
        rounds.push_back(elapsed);
    }
    g_ms[std::string("later/") + bubbleName(which)] = median(rounds);
}
BENCHMARK(BM_BubbleLaterPaint)->DenseRange(0, 2)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);

// Floor: one screen of text (40 lines of 100 characters) with QPainter::drawText.
void BM_DrawTextFloor(benchmark::State& state) {
    QImage image(kScreen, QImage::Format_ARGB32_Premultiplied);
    const QFont font = ui::AppTheme::baseFont(14);
    const QString line = testing::repeatedTo(QStringLiteral("Ein ganz gewöhnlicher Satz mit Wörtern. "), 100).left(100);
    std::vector<double> rounds;
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QElapsedTimer t;
        t.start();
        QPainter p(&image);
        p.setFont(font);
        p.setPen(Qt::white);
        // Baselines from 20 to 800 pixels in steps of 20, so the 40 lines fill the full height of
        // kScreen.
        for (int i = 0; i < 40; ++i) {
            p.drawText(QPointF(8, 20 + i * 20), line);
        }
        p.end();
        const double elapsed = ms(t);
        state.SetIterationTime(elapsed / 1e3);
        rounds.push_back(elapsed);
    }
    g_ms["floor"] = median(rounds);
}
BENCHMARK(BM_DrawTextFloor)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- conversation list ---------------------------------------------------------------------------

void BM_ListFrame(benchmark::State& state) {
    // The same long text is the last message of all 1,000 conversations, so whichever rows are in
    // sight, each has a 1 MiB preview to deal with.
    const QString big = testing::mebibyteWord();
    QList<ConversationRow> rows;
    for (int i = 0; i < 1000; ++i) {
        const QString jid = QStringLiteral("p%1@brenvoly.de").arg(i);
        ConversationRow r;
        r.conversation = Conversation(jid, QStringLiteral("Peer %1").arg(i),
                                      {Message(QStringLiteral("m%1").arg(i), jid, kMe, big, MessageType::text,
                                               kStart.addSecs(i), MessageStatus::delivered)},
                                      kStart.addSecs(i), i % 4);
        r.online = i % 2;
        rows.append(r);
    }
    // Declared before the view, so that it is destroyed after it; the view does not own its model.
    ConversationListModel model;
    model.setRows(rows);
    QListView view;
    // setItemDelegate does not take ownership, so the view is made the delegate's parent and
    // deletes it.
    view.setItemDelegate(new ConversationRowDelegate(&view));
    view.setModel(&model);
    view.resize(420, 900);
    view.show();
    // Lets the view handle its show and resize events first; the viewport's size, read next for
    // the image, is settled only then.
    QCoreApplication::processEvents();
    QImage image(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    // One frame outside the clock, so that work done only for the first frame is not counted: the
    // figure is for a repeated frame.
    view.viewport()->render(&image);
    std::vector<double> rounds;
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QElapsedTimer t;
        t.start();
        // render paints straight into the image before it returns, without waiting for the event
        // loop.
        view.viewport()->render(&image);
        const double elapsed = ms(t);
        state.SetIterationTime(elapsed / 1e3);
        rounds.push_back(elapsed);
    }
    g_ms["list"] = median(rounds);
}
BENCHMARK(BM_ListFrame)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- opening a chat ------------------------------------------------------------------------------

QList<Message> chat(bool bigBodies) {
    const QString big = testing::mebibyteWord();
    QList<Message> list;
    list.reserve(10000);
    for (int i = 0; i < 10000; ++i) {
        // Every third message, from number 0 on, is from kMe and the others are from kPeer. The
        // long texts fall on both sides: 199 % 3 is 1, so that one is the peer's, while 399 and
        // 9999 divide by 3 and are kMe's.
        const QString& from = i % 3 ? kPeer : kMe;
        QString body = QStringLiteral("Nachricht Nummer %1 – Grüße vom Ufer 🌊").arg(i);
        // Every 200th message, the newest among them, is a 1 MiB vapor text.
        if (bigBodies && i % 200 == 199) {
            // Replaces the short text at 199, 399 and so on up to 9999, which makes 50 of 10,000.
            // As 9999 is the last message, a long one is at the end of the chat where it opens.
            body = Message::encodeVaporBody(big, 3600);
        }
        // The index serves as a unique id. Steps of 97 seconds keep the times ascending and spread
        // the chat over a little more than eleven days, so it crosses several dates.
        list.append(Message(QString::number(i), from, from == kMe ? kPeer : kMe, body, MessageType::text,
                            kStart.addSecs(i * 97), MessageStatus::read));
    }
    return list;
}

// The chat panel's reaction filter.
QList<Message> withoutReactions(const QList<Message>& messages) {
    // Keeps the order and copies what is not a reaction. The reserve is for the case that nothing
    // is dropped, so the list need not grow on the way. BM_OpenChat hands this function to the
    // entry cache, which puts the filter inside the measured time.
    QList<Message> out;
    out.reserve(messages.size());
    for (const Message& m : messages) {
        if (!m.isReaction()) {
            out.append(m);
        }
    }
    return out;
}

void BM_OpenChat(benchmark::State& state) {
    const bool bigBodies = state.range(0) != 0;
    // Built before the rounds, so that making 10,000 messages and encoding the long ones is not
    // counted as opening.
    const QList<Message> messages = chat(bigBodies);
    QImage image(kScreen, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> rounds;
    for (auto _ : state) {
        // View and cache are new in each round, because rows or entries kept from the last one
        // would turn the opening into a refresh. Both are made before the clock starts; only
        // filling and painting are timed.
        ChatTimelineView view(environment());
        view.setCurrentUserJid(kMe);
        view.resize(kScreen);
        ChatEntryCache cache;
        image.fill(Qt::transparent);
        QElapsedTimer t;
        t.start();
        view.setEntries(cache.entriesFor(messages, std::nullopt, &withoutReactions));
        view.viewport()->render(&image);
        const double elapsed = ms(t);
        state.SetIterationTime(elapsed / 1e3);
        rounds.push_back(elapsed);
    }
    g_ms[bigBodies ? "open/big" : "open/short"] = median(rounds);
}
// 0 is the chat of short texts, 1 the one with long texts. Main prints their ratio only if both
// have run.
BENCHMARK(BM_OpenChat)->Arg(0)->Arg(1)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- search result -------------------------------------------------------------------------------

// Opens the result dialog over `window` with `hits` and paints the window; answers the time.
double openSearchResults(QWidget& window, QImage& image, const QList<SearchHit>& hits) {
    image.fill(Qt::transparent);
    QElapsedTimer t;
    t.start();
    // Started without waiting for its result, since the dialog stays open until it is closed
    // further down. The turn of the event loop after it lets the dialog handle its events before
    // the window is painted.
    startDetached(PeerDialogs::showSearchResults(&window, QStringLiteral("wohnung"), hits), QStringLiteral("bench"));
    QCoreApplication::processEvents();
    window.render(&image);
    const double elapsed = ms(t);
    // The time is already taken, so closing does not count. Each open overlay is finished with an
    // empty result, so that the next call does not paint its dialog over this one.
    for (ui::ModalOverlay* o : ui::ModalOverlay::openOverlays(&window)) o->done(QVariant());
    for (int i = 0; i < 5; ++i) {
        // A bare processEvents does not carry out deleteLater for objects released outside a
        // running event loop, so these events are sent by name. Several passes also catch
        // deletions and events that earlier ones bring about.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    return elapsed;
}

// Short and 1 MiB hits in turn, so that the machine's load weighs on both alike.
void BM_SearchResults(benchmark::State& state) {
    const QString word = testing::mebibyteWord();
    QList<SearchHit> shortHits;
    QList<SearchHit> bigHits;
    // Both lists have the same dates and the same flags at the same places and differ only in
    // sender and text, so the ratio shows the cost of length alone.
    for (int i = 0; i < 100; ++i) {
        shortHits.append(SearchHit{QStringLiteral("jörg"), kStart.addDays(-i),
                                   QStringLiteral("Die Wohnung am Park ist noch frei – Besichtigung am Donnerstag?"), i % 3 == 0});
        bigHits.append(SearchHit{word, kStart.addDays(-i), word, i % 3 == 0});
    }
    QWidget window;
    window.resize(kScreen);
    window.show();
    QCoreApplication::processEvents();
    QImage image(kScreen, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> shortRounds;
    std::vector<double> bigRounds;
    for (auto _ : state) {
        const double a = openSearchResults(window, image, shortHits);
        const double b = openSearchResults(window, image, bigHits);
        // The benchmark's own time is the sum of both dialogs; the comparison comes from the two
        // separate lists of rounds.
        state.SetIterationTime((a + b) / 1e3);
        shortRounds.push_back(a);
        bigRounds.push_back(b);
    }
    g_ms["search/short"] = median(shortRounds);
    g_ms["search/big"] = median(bigRounds);
}
BENCHMARK(BM_SearchResults)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// Lays out and paints one small bubble with letters and an emoji and throws the picture away, so
// that one-time work such as loading fonts is not charged to the first measured round. The painter
// is declared after its image and so ends before the image is destroyed.
void warmUp() {
    QImage image(kScreen, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    MessageBubble bubble(Message(QStringLiteral("w"), kPeer, kMe, QStringLiteral("warm 👋"), MessageType::text, kStart,
                                 MessageStatus::delivered),
                         viewerOptions(), environment());
    bubble.layout(kScreen.width(), QDateTime::currentDateTimeUtc(), {});
    bubble.paint(p, QPointF(), {});
}

}  // namespace
}  // namespace brenvoly

int main(int argc, char** argv) {
    if (!brenvoly::runUiBenchmarks(argc, argv, brenvoly::warmUp)) {
        return 1;
    }
    auto& g = brenvoly::g_ms;
    // 0 stands for a floor that was not measured, for instance when a filter left it out. The
    // bubble lines are then skipped, as they divide by it, and the list line shows 0.0x.
    const double floor = g.count("floor") ? g["floor"] : 0;
    std::printf("\ndrawText floor, one screen of text (median): %.2f ms\n", floor);
    for (const char* n : {"word_1mib", "lines_20000", "text_1kib"}) {
        const std::string k(n);
        // Asks with count first, because reading a missing key with [] would insert a 0 and print
        // it as a result.
        if (g.count("first/" + k) && g.count("later/" + k) && floor > 0) {
            std::printf("bubble %-12s first paint %7.2f ms (%6.1fx floor, goal < 16 ms), later paint %6.2f ms (%5.1fx floor",
                        n, g["first/" + k], g["first/" + k] / floor, g["later/" + k], g["later/" + k] / floor);
            // The line is printed in pieces and stays open until the closing bracket below. For
            // text_1kib itself this factor is 1.0.
            if (g.count("later/text_1kib") && g["later/text_1kib"] > 0) {
                std::printf(", %4.1fx the 1 KiB bubble", g["later/" + k] / g["later/text_1kib"]);
            }
            std::printf(")\n");
        }
    }
    if (g.count("list")) {
        std::printf("conversation list frame, 1,000 rows of 1 MiB previews (median): %.2f ms (%.1fx floor, goal < 8 ms)\n",
                    g["list"], floor > 0 ? g["list"] / floor : 0.0);
    }
    // The factor is long over short: 30 ms against 20 ms prints 1.50x.
    if (g.count("open/big") && g.count("open/short") && g["open/short"] > 0) {
        std::printf("open chat of 10,000: short texts %.1f ms, with 50 x 1 MiB %.1f ms: %.2fx (goal: within 2x)\n",
                    g["open/short"], g["open/big"], g["open/big"] / g["open/short"]);
    }
    if (g.count("search/big") && g.count("search/short") && g["search/short"] > 0) {
        std::printf("search result dialog, 100 hits: short %.1f ms, 1 MiB each %.1f ms: %.2fx (goal: within 2x)\n",
                    g["search/short"], g["search/big"], g["search/big"] / g["search/short"]);
    }
    // The goals are only printed beside the figures. A missed goal does not change the exit code,
    // so a script has to read the output.
    return 0;
}
