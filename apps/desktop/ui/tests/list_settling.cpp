/*
 * Counts layout and paint events of scrolling lists through an event filter on three widgets per
 * list. An event's receiver leads through owners_ to its list, whose entry in counts_ goes up. The
 * waiting methods turn the event loop so that these events arrive, and compare sums of the counts
 * to tell whether anything still moves. A list has to be watched before its counts are read.
 */
#include "list_settling.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QScrollBar>
#include <QTimer>

namespace brenvoly::testing {

namespace {
// One turn of the event loop: it sleeps until an event comes (the caller's tick comes every few
// milliseconds).
void turn() { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); }
}  // namespace

void ListSettling::watch(QAbstractScrollArea* list) {
    // The area shows and hides the bar's container, not the bar.
    for (QObject* part : {static_cast<QObject*>(list->verticalScrollBar()->parentWidget()), static_cast<QObject*>(list),
                          static_cast<QObject*>(list->viewport())}) {
        owners_[part] = list;
        part->installEventFilter(this);
    }
    counts_[list] = {};
}

// at() throws std::out_of_range for a list that was never watched.
const ListSettling::Counts& ListSettling::counts(const QAbstractScrollArea* list) const { return counts_.at(list); }

void ListSettling::clear() {
    // The entries stay, zeroed, so the lists remain watched.
    for (auto& [list, counts] : counts_) counts = {};
}

int ListSettling::changes() const {
    int changes = 0;
    // Paints are left out: a repaint alone does not put off the quiet.
    for (const auto& [list, c] : counts_) changes += c.barShown + c.barHidden + c.resized;
    return changes;
}

bool ListSettling::eventFilter(QObject* watched, QEvent* event) {
    const auto owner = owners_.find(watched);
    if (owner == owners_.end()) return false;
    const QAbstractScrollArea* list = owner->second;
    Counts& c = counts_[list];
    // Three objects per list are in owners_, so what is neither list nor viewport is the bar's
    // container.
    const bool bar = watched != list && watched != list->viewport();
    switch (event->type()) {
        case QEvent::Show:
            if (bar) ++c.barShown;
            break;
        case QEvent::Hide:
            if (bar) ++c.barHidden;
            break;
        case QEvent::Resize:
            if (!bar) ++c.resized;
            break;
        case QEvent::Paint:
            if (watched == list->viewport()) ++c.painted;
            break;
        default: break;
    }
    // False passes the event on, so the widget behaves as if unwatched.
    return false;
}

bool ListSettling::waitUntilQuiet(int quietMs, int limitMs) {
    QTimer tick;
    // Without the tick, a turn with no events pending would sleep on and the time limits would go
    // unchecked.
    tick.start(5);
    QElapsedTimer total;
    total.start();
    QElapsedTimer quiet;
    quiet.start();
    int seen = changes();
    while (total.elapsed() < limitMs) {
        turn();
        if (changes() != seen) {
            seen = changes();
            // Each change starts the quiet time over: with the defaults, a last change at 1200 ms
            // gives true at about 1700, one at 9700 runs into the limit and gives false.
            quiet.restart();
        } else if (quiet.elapsed() >= quietMs) {
            return true;
        }
    }
    return false;
}

void ListSettling::watchFor(int ms) {
    clear();
    QTimer tick;
    tick.start(5);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) turn();
}

std::string ListSettling::describe(const QAbstractScrollArea* list) const {
    const Counts& c = counts(list);
    return QStringLiteral("the bar came %1 and went %2 times; resized %3, painted %4 times")
        .arg(c.barShown)
        .arg(c.barHidden)
        .arg(c.resized)
        .arg(c.painted)
        .toStdString();
}

}  // namespace brenvoly::testing
