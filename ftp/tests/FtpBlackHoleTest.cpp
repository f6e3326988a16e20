// Linux only (a network namespace of the test's own): connecting to an FTP server whose address
// never answers ends at the connect limit, with the event loop running meanwhile.
#include "ftp/FtpUpload.h"
#include "ftp/tests/RecordingProgress.h"
#include "platform/Failure.h"
#include "tests/support/IsolatedNetwork.h"
#include "tests/support/RecordingDesktop.h"

#include <gmock/gmock.h>

namespace vitrano::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::IsEmpty;
using SteadyClock = std::chrono::steady_clock;

// Never read: connecting fails first.
constexpr char kArchive[] = "/nonexistent/BACKUP_Vitrano_12122026_Mercado.zip";

class FtpBlackHole : public IsolatedNetworkTest {
protected:
    ftp::FtpUpload uploadWith(ftp::FtpLimits limits, std::function<SteadyClock::time_point()> clock = {}) {
        return ftp::FtpUpload(desktop.eventLoop(), {kBlackHole, 21},
                              ftp::FtpUploadOptions{limits, std::move(clock)});
    }

    RecordingDesktop desktop;
    RecordingProgress progress;
};

TEST_F(FtpBlackHole, ConnectingEndsAtTheLimit) {
    if (!insideIsolatedNetwork())
        return;
    auto upload = uploadWith({.connect = 500ms});

    const auto start = SteadyClock::now();
    try {
        upload.run(kArchive, "lojas", true, progress);
        ADD_FAILURE() << "connected to a black hole";
    } catch (const platform::Failure& timeout) {
        EXPECT_STREQ(timeout.what(), "Could not connect to 10.0.0.1:21: Connection timed out");
    }
    EXPECT_GE(SteadyClock::now() - start, 500ms);
    EXPECT_LT(SteadyClock::now() - start, 5s);
    EXPECT_GE(desktop.pumps(), 2); // how often: net::NetworkWait's tests
    EXPECT_FALSE(upload.connected());
    EXPECT_THAT(desktop.log, IsEmpty());
    EXPECT_THAT(progress.log, IsEmpty());
}

// The real limit, on a clock that moves 10 s each time the event loop runs.
TEST_F(FtpBlackHole, ConnectingEndsAfter30Seconds) {
    if (!insideIsolatedNetwork())
        return;
    const auto start = SteadyClock::now();
    auto upload = uploadWith({}, [&] { return start + desktop.pumps() * 10s; });

    try {
        upload.run(kArchive, "lojas", true, progress);
        ADD_FAILURE() << "connected to a black hole";
    } catch (const platform::Failure& timeout) {
        EXPECT_STREQ(timeout.what(), "Could not connect to 10.0.0.1:21: Connection timed out");
    }
    EXPECT_EQ(desktop.pumps(), 3);
}

TEST_F(FtpBlackHole, TheExitChosenWhileConnectingEndsItAtOnce) {
    if (!insideIsolatedNetwork())
        return;
    auto upload = uploadWith({});
    std::optional<SteadyClock::time_point> exitChosen;
    desktop.atPump(2, [&] {
        exitChosen = SteadyClock::now();
        desktop.eventLoop().requestTermination();
    });

    EXPECT_THROW(upload.run(kArchive, "lojas", true, progress), platform::SilentAbort);
    ASSERT_TRUE(exitChosen);
    EXPECT_LT(SteadyClock::now() - *exitChosen, 5s); // the limit is 30 s
    EXPECT_FALSE(upload.connected());
}

} // namespace
} // namespace vitrano::testing
