// The per-peer lanes: every waiter runs exactly once, in asking order per key, also when several
// lanes are released in one event-loop turn (run under AddressSanitizer in CI).
#include <QCoreApplication>
#include <QStringList>
#include <gtest/gtest.h>
#include <map>
#include <memory>

#include "desktop/providers/peer_work_queue.h"
#include "shared/util/async.h"

namespace brenvoly {
namespace {

struct LaneRun {
    std::unique_ptr<PeerWorkQueue> queue = std::make_unique<PeerWorkQueue>();
    QStringList log;                           // names in the order their lane came
    std::map<QString, PeerWorkQueue::Lane> held;
    QStringList empty;                         // names that resumed without a lane
};

QCoro::Task<void> take(LaneRun& run, QString key, QString name) {
    auto lane = co_await run.queue->acquire(key);
    if (!lane.held()) {
        run.empty << name;
        co_return;
    }
    run.log << name;
    run.held.emplace(name, std::move(lane));
}

// Delivers every posted event (the resumptions), also those posted while delivering.
void settle() {
    for (int i = 0; i < 8; ++i) QCoreApplication::sendPostedEvents(nullptr, 0);
}

// Steps, separated by spaces: "a:k" name a asks for key k; "-a" a releases its lane;
// "|" ends the event-loop turn (posted resumptions run).
void play(LaneRun& run, const QString& script) {
    for (const QString& step : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (step == QLatin1String("|")) {
            settle();
        } else if (step.startsWith(QLatin1Char('-'))) {
            const QString name = step.mid(1);
            ASSERT_TRUE(run.held.count(name)) << "not held: " << name.toStdString();
            run.held.erase(name);
        } else {
            const QStringList parts = step.split(QLatin1Char(':'));
            ASSERT_EQ(parts.size(), 2);
            startDetached(take(run, parts[1], parts[0]), QStringLiteral("taking a lane"));
        }
    }
}

struct Case {
    const char* name;
    const char* script;
    const char* expected;  // the names in the order their lanes came
    const char* idleKeys;  // keys that must be free at the end
};

TEST(PeerWorkQueueTest, AcquireAndReleaseOrders) {
    const Case cases[] = {
        {"two lanes released in one turn, a waiter on each",
         "a:k b:m c:k d:m | -a -b | -c -d |", "a b c d", "k m"},
        {"one waiter on k, release k and another lane in one turn",
         "a:k b:m c:k | -a -b | -c |", "a b c", "k m"},
        {"three waiters on one key, one release per turn",
         "a:k b:k c:k d:k | -a | -b | -c | -d |", "a b c d", "k"},
        {"release and ask again in the same turn queues behind the waiter",
         "a:k b:k | -a a2:k | -b | -a2 |", "a b a2", "k"},
        {"releasing a lane nobody waits for wakes nobody",
         "a:k b:m c:m | -a | -b | -c |", "a b c", "k m"},
        {"waiters of two keys interleaved, releases in one turn each",
         "a:k b:m c:k d:m e:k f:m | -a -b | -c -d | -e -f |", "a b c d e f", "k m"},
        {"release of a later key first", "a:k b:m c:k d:m | -b -a | -d -c |", "a b d c", "k m"},
        {"ask again while waiting on other keys", "a:k b:k | -a c:m a:k | -b -c | -a |",
         "a c b a", "k m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaneRun run;
        play(run, QString::fromLatin1(c.script));
        EXPECT_EQ(run.log.join(QLatin1Char(' ')), QString::fromLatin1(c.expected));
        EXPECT_TRUE(run.empty.isEmpty());
        for (const QString& key : QString::fromLatin1(c.idleKeys).split(QLatin1Char(' '))) {
            EXPECT_FALSE(run.queue->busy(key)) << key.toStdString();
        }
    }
}

TEST(PeerWorkQueueTest, WaitersOfADestroyedQueueResumeOnceWithoutALane) {
    LaneRun run;
    play(run, QStringLiteral("a:k b:k c:k d:m e:m |"));
    EXPECT_EQ(run.queue->waiting(QStringLiteral("k")), 2);
    run.held.clear();   // a hands its lane to b, whose resumption is posted
    run.queue.reset();  // ... and the queue goes before it runs
    settle();
    EXPECT_EQ(run.log.join(QLatin1Char(' ')), QStringLiteral("a d"));
    QStringList empty = run.empty;
    empty.sort();
    EXPECT_EQ(empty.join(QLatin1Char(' ')), QStringLiteral("b c e"));
}

}  // namespace
}  // namespace brenvoly
