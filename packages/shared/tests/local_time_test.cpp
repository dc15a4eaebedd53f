/*
 * Checks that conversion to the system zone keeps the instant and that an invalid time stays
 * invalid.
 */
#include "shared/util/local_time.h"

#include <gtest/gtest.h>

using namespace brenvoly;

TEST(LocalTimeTest, SameInstantInTheSystemZone) {
    // Half an hour before European clocks change, at 01:00 UTC that day.
    const QDateTime utc(QDate(2026, 3, 29), QTime(0, 30), Qt::UTC);
    const QDateTime local = localtime::toLocal(utc);
    EXPECT_EQ(local.toMSecsSinceEpoch(), utc.toMSecsSinceEpoch());
    EXPECT_EQ(local.timeZone(), QTimeZone::systemTimeZone());
    EXPECT_EQ(local.offsetFromUtc(), utc.toLocalTime().offsetFromUtc());
    EXPECT_FALSE(localtime::toLocal(QDateTime()).isValid());
    localtime::refreshSystemZone();
    EXPECT_EQ(localtime::systemZone(), QTimeZone::systemTimeZone());
}
