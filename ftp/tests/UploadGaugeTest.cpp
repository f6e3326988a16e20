// The progress handlers over byte counts of every size the gauge's 32-bit range meets.
#include "ftp/UploadGauge.h"

#include "tests/support/RecordingDesktop.h"

#include <gtest/gtest.h>

namespace vitrano::testing {
namespace {

constexpr std::int64_t kGiB = 1024LL * 1024 * 1024;

// A byte count to upload, how much of it is sent, and the whole percent the gauge must then show.
struct GaugeCase {
    std::int64_t size;
    std::int64_t sent;
    int percentShown;
};

class UploadGaugeShows : public ::testing::TestWithParam<GaugeCase> {
protected:
    RecordingDesktop desktop;
    ftp::UploadGauge gauge{desktop.gauge(), desktop.eventLoop()};

    // The whole percent the gauge shows, taken from its own position and maximum, so the cases
    // hold whatever scale it uses; 100LL keeps the product in 64 bits.
    int percent() const {
        const auto& g = desktop.gauge_;
        return static_cast<int>(100LL * g.progress() / g.maxValue());
    }
};

TEST_P(UploadGaugeShows, ThePartSent) {
    const GaugeCase c = GetParam();
    gauge.IdFTP1WorkBegin(c.size);
    EXPECT_GT(desktop.gauge_.maxValue(), 0);
    gauge.IdFTP1Work(c.sent);
    EXPECT_EQ(percent(), c.percentShown);
    gauge.IdFTP1Work(c.size);
    EXPECT_EQ(percent(), 100);
}

// The sizes sit below, at and far beyond the 32-bit range, from 2 GiB − 1 up to 2^50 bytes.
INSTANTIATE_TEST_SUITE_P(Sizes, UploadGaugeShows,
                         ::testing::Values(GaugeCase{1, 0, 0}, GaugeCase{100000, 25000, 25},
                                           GaugeCase{2 * kGiB - 1, kGiB, 50}, GaugeCase{2 * kGiB, kGiB, 50},
                                           GaugeCase{3 * kGiB, 3 * kGiB / 2, 50},
                                           GaugeCase{5 * kGiB, kGiB, 20},
                                           GaugeCase{1LL << 50, 1LL << 48, 25}));

// A zero-byte upload must still give a positive maximum, reached at once.
TEST(UploadGauge, AnEmptyArchiveShowsComplete) {
    RecordingDesktop desktop;
    ftp::UploadGauge gauge(desktop.gauge(), desktop.eventLoop());
    gauge.IdFTP1WorkBegin(0);
    EXPECT_EQ(desktop.gauge_.maxValue(), desktop.gauge_.progress());
    EXPECT_GT(desktop.gauge_.maxValue(), 0);
}

TEST(UploadGauge, KeepsThePreviousPositionUntilTheFirstBlockAndPumpsOncePerBlock) {
    RecordingDesktop desktop;
    ftp::UploadGauge gauge(desktop.gauge(), desktop.eventLoop());
    gauge.IdFTP1WorkBegin(1000);
    gauge.IdFTP1Work(1000);
    // Until the first block, the gauge still shows full: 500 of 500.
    gauge.IdFTP1WorkBegin(500); // a second, smaller upload
    EXPECT_EQ(desktop.gauge_.maxValue(), 500);
    EXPECT_EQ(desktop.gauge_.progress(), 500);
    gauge.IdFTP1Work(100);
    EXPECT_EQ(desktop.gauge_.progress(), 100);
    // Only the two IdFTP1Work calls pump the event loop; IdFTP1WorkBegin does not.
    EXPECT_EQ(desktop.pumps(), 2);
}

TEST(UploadGauge, TheExitChosenDuringABlockStopsTheUpload) {
    RecordingDesktop desktop;
    ftp::UploadGauge gauge(desktop.gauge(), desktop.eventLoop());
    // The exit is asked for before the upload starts, so the first block's pump raises
    // SilentAbort.
    desktop.eventLoop().requestTermination();
    gauge.IdFTP1WorkBegin(1000);
    EXPECT_THROW(gauge.IdFTP1Work(500), platform::SilentAbort);
}

} // namespace
} // namespace vitrano::testing
