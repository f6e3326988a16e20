/*
 * Checks the wait after each failed attempt. It starts at one minute, doubles, and stops at
 * thirty. An attempt is refused until that time, reset starts again at one minute, and a new day
 * allows an attempt at once and clears the next attempt time.
 */
#include "schedule/RetryBackoff.h"

#include <gtest/gtest.h>

using vitrano::platform::Date;
using vitrano::platform::LocalDateTime;
using vitrano::schedule::RetryBackoff;

namespace {

LocalDateTime at(int day, int hours, int minutes) {
    return {Date::fromYmd(2026, 12, day), LocalDateTime::msecs(hours, minutes, 0)};
}

TEST(RetryBackoff, WaitsOneMinuteThenDoublesUpToHalfAnHour) {
    RetryBackoff backoff;
    EXPECT_TRUE(backoff.allows(at(10, 16, 0)));
    // Each failure comes just as the last wait ends, at minutes 0, 1, 3, 7, 15 and 31, so the last
    // two waits show the cap.
    const int waits[] = {1, 2, 4, 8, 16, 30, 30};
    int minute = 0;
    for (int wait : waits) {
        backoff.failed(at(10, 16, minute));
        EXPECT_EQ(backoff.nextAttemptMsecs(), LocalDateTime::msecs(16, minute + wait, 0)) << wait;
        if (wait > 1) {
            EXPECT_FALSE(backoff.allows(at(10, 16, minute + wait - 1))) << wait;
        }
        EXPECT_TRUE(backoff.allows(at(10, 16, minute + wait))) << wait;
        minute += wait;
    }
}

TEST(RetryBackoff, ASuccessOrANewDayStartsAfresh) {
    RetryBackoff backoff;
    backoff.failed(at(10, 16, 0));
    backoff.failed(at(10, 16, 1));
    backoff.reset();
    EXPECT_TRUE(backoff.allows(at(10, 16, 1)));
    backoff.failed(at(10, 16, 1));
    EXPECT_EQ(backoff.nextAttemptMsecs(), LocalDateTime::msecs(16, 2, 0)) << "one minute again";

    // This is the second failure since reset, so its wait is two minutes.
    backoff.failed(at(10, 23, 50)); // two minutes: 23:52
    EXPECT_FALSE(backoff.allows(at(10, 23, 51)));
    EXPECT_TRUE(backoff.allows(at(11, 0, 0)));
    EXPECT_FALSE(backoff.nextAttemptMsecs().has_value());
}

} // namespace
