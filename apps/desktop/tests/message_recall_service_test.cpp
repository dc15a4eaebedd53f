/*
 * An injected clock drives the recall service: each lambda returns the local `now`, so moving that
 * variable moves the service's time without any sleeping. The tests register an id with
 * sendMessage, shift the clock and ask canRecall. They cover the edge of the window, a window that
 * changes under a registered message, and ids that are unknown, recalled or sent again. The last
 * test runs on the default clock.
 */
#include "desktop/services/message_recall_service.h"

#include <gtest/gtest.h>

namespace brenvoly {
namespace {

TEST(MessageRecallService, WindowCountsWholeSeconds) {
    const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    QDateTime now = t0;
    MessageRecallService service(MessageRecallService::kDefaultWindow, [&] { return now; });
    EXPECT_EQ(service.window().count(), 30);
    service.sendMessage("m1");
    // Elapsed time counts in whole seconds and the limit itself is included: 30'999 ms is 30 s and
    // still passes, 31'000 ms is 31 s and fails.
    struct Case {
        qint64 afterMs;
        bool recallable;
    } cases[] = {{0, true}, {1000, true}, {29'999, true}, {30'000, true}, {30'900, true}, {30'999, true},
                 {31'000, false}, {60'000, false}};
    for (const auto& c : cases) {
        now = t0.addMSecs(c.afterMs);
        EXPECT_EQ(service.canRecall("m1"), c.recallable) << c.afterMs;
    }
}

TEST(MessageRecallService, WindowFollowsItsSourceAtEachCheck) {
    const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    QDateTime now = t0;
    int chosen = 30;
    MessageRecallService service(MessageRecallService::kDefaultWindow, [&] { return now; });
    service.setWindowSource([&] { return std::chrono::seconds(chosen); });
    service.sendMessage("m1");
    // The answer may not be kept from an earlier check: at 11'000 ms the same message is refused
    // with 10 s and accepted with 60 s.
    struct Case {
        int seconds;
        qint64 afterMs;
        bool recallable;
    } cases[] = {{10, 10'999, true}, {10, 11'000, false}, {60, 11'000, true},
                 {60, 60'999, true}, {60, 61'000, false}, {45, 45'000, true}};
    for (const auto& c : cases) {
        chosen = c.seconds;
        now = t0.addMSecs(c.afterMs);
        EXPECT_EQ(service.window().count(), c.seconds);
        EXPECT_EQ(service.canRecall("m1"), c.recallable) << c.seconds << " s after " << c.afterMs << " ms";
    }
}

TEST(MessageRecallService, RecallUnknownIdsAndReplacement) {
    const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    QDateTime now = t0;
    MessageRecallService service(std::chrono::seconds(5), [&] { return now; });
    EXPECT_FALSE(service.canRecall("unknown"));
    service.recall("unknown");  // changes nothing
    EXPECT_FALSE(service.canRecall("unknown"));

    service.sendMessage("a");
    service.sendMessage("b");
    service.recall("a");
    EXPECT_FALSE(service.canRecall("a"));
    EXPECT_TRUE(service.canRecall("b"));

    // 6 s lie beyond the 5 s window, so b is refused by time, a by its recall.
    now = t0.addMSecs(6'000);
    EXPECT_FALSE(service.canRecall("b"));
    service.sendMessage("b");  // registered again: a fresh record
    EXPECT_TRUE(service.canRecall("b"));
}

TEST(MessageRecallService, DefaultClockIsTheSystemTime) {
    MessageRecallService service;
    service.sendMessage("x");
    EXPECT_TRUE(service.canRecall("x"));
}

}  // namespace
}  // namespace brenvoly
