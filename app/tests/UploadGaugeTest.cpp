// The upload's gauge over byte counts of every size its 32-bit range meets.
#include "app/UploadGauge.h"

#include "tests/support/RecordingDesktop.h"

#include <gtest/gtest.h>

namespace vitrano::testing {
namespace {

constexpr std::int64_t kGiB = 1024LL * 1024 * 1024;

// The archive's size, the bytes sent so far, and the whole percent the gauge should then show.
struct GaugeCase {
    std::int64_t size;
    std::int64_t sent;
    int percentShown;
};

class UploadGaugeShows : public ::testing::TestWithParam<GaugeCase> {
protected:
    RecordingDesktop desktop;
    app::UploadGauge gauge{desktop.gauge()};

    // The percent is worked out in 64 bits and truncated. For example, progress 25000 of a maximum
    // of 100000 gives 25.
    int percent() const {
        const auto& g = desktop.gauge_;
        return static_cast<int>(100LL * g.progress() / g.maxValue());
    }
};

// The maximum must be positive after begin, show(sent) must give the expected percent, and
// show(size) must give exactly 100.
TEST_P(UploadGaugeShows, ThePartSent) {
    const GaugeCase c = GetParam();
    gauge.begin(c.size);
    EXPECT_GT(desktop.gauge_.maxValue(), 0);
    gauge.show(c.sent);
    EXPECT_EQ(percent(), c.percentShown);
    gauge.show(c.size);
    EXPECT_EQ(percent(), 100);
}

// The sizes straddle 2 GiB and reach 2^50. For example, 5 GiB with 1 GiB sent shows 100 * 1 / 5 =
// 20.
INSTANTIATE_TEST_SUITE_P(Sizes, UploadGaugeShows,
                         ::testing::Values(GaugeCase{1, 0, 0}, GaugeCase{100000, 25000, 25},
                                           GaugeCase{2 * kGiB - 1, kGiB, 50}, GaugeCase{2 * kGiB, kGiB, 50},
                                           GaugeCase{3 * kGiB, 3 * kGiB / 2, 50},
                                           GaugeCase{5 * kGiB, kGiB, 20},
                                           GaugeCase{1LL << 50, 1LL << 48, 25}));

// An empty archive must leave a positive maximum with progress equal to it, so the gauge reads
// full.
TEST(UploadGauge, AnEmptyArchiveShowsComplete) {
    RecordingDesktop desktop;
    app::UploadGauge gauge(desktop.gauge());
    gauge.begin(0);
    EXPECT_EQ(desktop.gauge_.maxValue(), desktop.gauge_.progress());
    EXPECT_GT(desktop.gauge_.maxValue(), 0);
}

// A new begin moves progress to the new maximum, 500, and only the first show(100) brings it down.
TEST(UploadGauge, KeepsThePreviousPositionUntilTheFirstBlock) {
    RecordingDesktop desktop;
    app::UploadGauge gauge(desktop.gauge());
    gauge.begin(1000);
    gauge.show(1000);
    gauge.begin(500); // a second, smaller upload
    EXPECT_EQ(desktop.gauge_.maxValue(), 500);
    EXPECT_EQ(desktop.gauge_.progress(), 500);
    gauge.show(100);
    EXPECT_EQ(desktop.gauge_.progress(), 100);
}

} // namespace
} // namespace vitrano::testing
