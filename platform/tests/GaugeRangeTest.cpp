/*
 * Checks GaugeRange clamping: a maximum at or below zero becomes zero, the position stays between
 * zero and the maximum, and the percentage is rounded down, up to the int32 limits.
 */
#include "platform/GaugeRange.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>

namespace platform = vitrano::platform;

TEST(GaugeRange, ClampsThePositionAndShowsItsPercentage) {
    constexpr std::int32_t kLowest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kHighest = std::numeric_limits<std::int32_t>::max();
    struct Case {
        std::int32_t maximum, position;
        std::int32_t shownMaximum, shownPosition;
        int percent;
    };
    // Maximum 3 with position 2 gives 66 because two thirds is rounded down. kHighest - 1 over
    // kHighest gives 99, neither overflowing nor reaching 100.
    for (const Case& c : {Case{100, 0, 100, 0, 0}, Case{100, 42, 100, 42, 42}, Case{100, 100, 100, 100, 100},
                          Case{100, 250, 100, 100, 100}, Case{100, -5, 100, 0, 0},
                          Case{100, kLowest, 100, 0, 0}, Case{3, 2, 3, 2, 66}, Case{0, 7, 0, 0, 0},
                          Case{-10, 7, 0, 0, 0}, Case{kHighest, kHighest, kHighest, kHighest, 100},
                          Case{kHighest, kHighest - 1, kHighest, kHighest - 1, 99}}) {
        SCOPED_TRACE(testing::Message() << "maximum " << c.maximum << ", position " << c.position);
        platform::GaugeRange range;
        range.setMaximum(c.maximum);
        range.setPosition(c.position);
        EXPECT_EQ(range.maximum(), c.shownMaximum);
        EXPECT_EQ(range.position(), c.shownPosition);
        EXPECT_EQ(range.percent(), c.percent);
    }
}

// A new gauge starts at maximum 100 and position 0.
TEST(GaugeRange, LoweringTheMaximumLowersThePositionRaisingItKeepsIt) {
    platform::GaugeRange range;
    EXPECT_EQ(range.maximum(), 100);
    EXPECT_EQ(range.position(), 0);
    range.setPosition(80);
    // Lowering the maximum to 50 clamps position 80 to 50. Raising it to 200 keeps 50, which is
    // 25%, a fraction of 0.25.
    range.setMaximum(50);
    EXPECT_EQ(range.position(), 50);
    range.setMaximum(200);
    EXPECT_EQ(range.position(), 50);
    EXPECT_EQ(range.percent(), 25);
    EXPECT_DOUBLE_EQ(range.fraction(), 0.25);
}
