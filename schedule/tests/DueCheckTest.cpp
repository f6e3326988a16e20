/*
 * Checks the two conditions that make a scheduled backup due. The local time of day, in
 * milliseconds since midnight, must be 16:00 or later, with cases one millisecond either side of
 * it. The stored date must be set and not after today.
 */
#include "schedule/DueCheck.h"

#include <gtest/gtest.h>

using vitrano::platform::Date;
using vitrano::platform::LocalDateTime;
namespace schedule = vitrano::schedule;

TEST(DueCheck, TheBackupTimeIsFourInTheAfternoonWhateverTheLocale) {
    const std::pair<std::int32_t, bool> cases[] = {
        {LocalDateTime::msecs(0, 0, 0), false},        {LocalDateTime::msecs(15, 59, 59, 999), false},
        {LocalDateTime::msecs(16, 0, 0), true},        {LocalDateTime::msecs(16, 0, 0, 1), true},
        {LocalDateTime::msecs(23, 59, 59, 999), true},
    };
    for (const auto& [time, reached] : cases)
        EXPECT_EQ(schedule::backupTimeReached(time), reached) << time;
}

TEST(DueCheck, TodayAndEarlierDatesAreDueLaterAndEmptyOnesAreNot) {
    const Date today = Date::fromYmd(2026, 12, 10);
    // An earlier stored date stays due, so a missed day is caught up; a default Date() is never
    // due.
    const std::pair<Date, bool> cases[] = {
        {today, true},
        {Date::fromYmd(2026, 12, 9), true}, // the computer was off on that day
        {Date::fromYmd(2025, 1, 1), true},
        {Date::fromYmd(2026, 12, 11), false},
        {Date(), false},
    };
    for (const auto& [stored, due] : cases)
        EXPECT_EQ(schedule::backupDateDue(stored, today), due) << stored.text();
}
