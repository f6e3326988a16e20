/*
 * Checks Date against known Julian day numbers in both directions, its day/month/year text, the
 * empty date, and adding days across month, year and leap-day boundaries.
 */
#include "platform/DateTime.h"

#include <gtest/gtest.h>

using vitrano::platform::Date;

struct JulianCase {
    std::int32_t julianDay;
    int year, month, day;
    const char* text;
};

class JulianDays : public ::testing::TestWithParam<JulianCase> {};

TEST_P(JulianDays, ConvertBothWaysAndFormat) {
    const JulianCase c = GetParam();
    // Each row goes through fromYmd to a day number and back through fromJulianDay, so both
    // conversions must agree with the same row.
    const Date d = Date::fromYmd(c.year, c.month, c.day);
    EXPECT_EQ(d.julianDay(), c.julianDay);
    const Date back = Date::fromJulianDay(c.julianDay);
    EXPECT_EQ(back.year(), c.year);
    EXPECT_EQ(back.month(), c.month);
    EXPECT_EQ(back.day(), c.day);
    EXPECT_EQ(back.text(), c.text);
}

// The rows for 31 December 2026 and 1 January 2027 differ by one day number, and 29 February 2024
// checks a leap day.
INSTANTIATE_TEST_SUITE_P(Calendar, JulianDays,
                         ::testing::Values(JulianCase{2454649, 2008, 7, 1, "01/07/2008"},
                                           JulianCase{2461385, 2026, 12, 10, "10/12/2026"},
                                           JulianCase{2461406, 2026, 12, 31, "31/12/2026"},
                                           JulianCase{2461407, 2027, 1, 1, "01/01/2027"},
                                           JulianCase{2460370, 2024, 2, 29, "29/02/2024"},
                                           JulianCase{2451545, 2000, 1, 1, "01/01/2000"},
                                           // The highest day number a table file's 4 bytes can hold.
                                           JulianCase{2147483647, 5874898, 6, 3, "03/06/5874898"}));

TEST(Date, EmptyDateHasEmptyTextAndSortsFirst) {
    const Date empty;
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.text(), "");
    // The empty date must compare lower than any real date, here one from 1900.
    EXPECT_LT(empty, Date::fromYmd(1900, 1, 1));
}

TEST(Date, AddingDaysCrossesMonthsAndYears) {
    EXPECT_EQ(Date::fromYmd(2026, 12, 31).addDays(1), Date::fromYmd(2027, 1, 1));
    // 2028 is a leap year and 2027 is not, so the day after 28 February differs between them.
    EXPECT_EQ(Date::fromYmd(2028, 2, 28).addDays(1), Date::fromYmd(2028, 2, 29));
    EXPECT_EQ(Date::fromYmd(2027, 2, 28).addDays(1), Date::fromYmd(2027, 3, 1));
}
