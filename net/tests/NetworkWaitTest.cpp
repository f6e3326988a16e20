// How the agent waits on the network: in slices with the event loop's pump between them, up to a
// deadline on its clock; and calls that block inside a library, on a thread of their own.
#include "net/NetworkWait.h"

#include "net/OwnThreadCall.h"
#include "net/tests/CallsRunning.h"
#include "platform/Failure.h"

#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace vitrano::testing {
namespace {

using namespace std::chrono_literals;
using net::NetworkWait;
using net::WaitClock;

// A waitSlice for which nothing ever comes: it sleeps through its slice.
bool nothingComes(std::chrono::milliseconds slice) {
    std::this_thread::sleep_for(slice);
    return false;
}

TEST(NetworkWait, EndsAtOnceWhenTheAwaitedComes) {
    int pumps = 0;
    const NetworkWait wait{[&pumps] { ++pumps; }, {}};

    EXPECT_TRUE(wait.until(wait.deadlineAfter(1s), [](std::chrono::milliseconds) { return true; }));
    EXPECT_EQ(pumps, 0);
}

TEST(NetworkWait, PumpsBetweenSlicesOfAtMost50msUntilTheDeadline) {
    int pumps = 0, slices = 0;
    std::chrono::milliseconds longest{0};
    const NetworkWait wait{[&pumps] { ++pumps; }, {}};

    const auto start = WaitClock::now();
    EXPECT_FALSE(wait.until(wait.deadlineAfter(500ms), [&](std::chrono::milliseconds slice) {
        ++slices;
        longest = std::max(longest, slice);
        return nothingComes(slice);
    }));
    EXPECT_GE(WaitClock::now() - start, 500ms);
    EXPECT_EQ(longest, net::kPumpInterval);
    EXPECT_GE(slices, 2); // fewer than 10 when the machine is slow to wake the sleeper
    EXPECT_EQ(pumps, slices - 1);
}

TEST(NetworkWait, AWaitShorterThanOneSliceNeverPumps) {
    int pumps = 0;
    const NetworkWait wait{[&pumps] { ++pumps; }, {}};

    EXPECT_FALSE(wait.until(wait.deadlineAfter(10ms), nothingComes));
    EXPECT_EQ(pumps, 0);
}

TEST(NetworkWait, ThePumpsExceptionEndsTheWait) {
    const NetworkWait wait{[] { throw platform::SilentAbort(); }, {}};

    const auto start = WaitClock::now();
    EXPECT_THROW(wait.until(wait.deadlineAfter(120s), nothingComes), platform::SilentAbort);
    EXPECT_LT(WaitClock::now() - start, 5s);
}

TEST(NetworkWait, MeasuresTheDeadlineOnItsOwnClock) {
    int pumps = 0;
    const auto start = WaitClock::now();
    const NetworkWait wait{[&pumps] { ++pumps; }, [&] { return start + pumps * 10s; }};

    EXPECT_FALSE(wait.until(wait.deadlineAfter(120s), nothingComes));
    EXPECT_EQ(pumps, 12);
}

// ---------------------------------------------------------------------------------------------

// Where and when a result was released: its thread, and the calls counted as running then.
struct Release {
    std::thread::id thread;
    std::size_t callsRunning;
};

// A result that tells where and when it was released.
struct Released {
    explicit Released(std::shared_ptr<std::promise<Release>> t) : tell(std::move(t)) {}
    ~Released() { tell->set_value({std::this_thread::get_id(), net::callsStillRunning()}); }
    std::shared_ptr<std::promise<Release>> tell;
};

// A call that blocks until the test lets it go, then returns a Released.
struct HeldCall {
    std::shared_ptr<std::promise<void>> letGo = std::make_shared<std::promise<void>>();
    std::shared_ptr<std::promise<Release>> released = std::make_shared<std::promise<Release>>();

    std::function<std::unique_ptr<Released>()> call() const {
        return [gate = letGo->get_future().share(), tell = released] {
            gate.wait();
            return std::make_unique<Released>(tell);
        };
    }
};

TEST(OwnThreadCall, GivesTheResult) {
    const NetworkWait wait;
    EXPECT_EQ(net::callOnItsOwnThread<std::string>([] { return std::string("feito"); }, wait,
                                                   wait.deadlineAfter(5s), "no answer"),
              "feito");
}

TEST(OwnThreadCall, WaitsForACallWithoutAResult) {
    const NetworkWait wait;
    const auto done = std::make_shared<std::atomic<bool>>(false);
    net::callOnItsOwnThread<void>([done] { *done = true; }, wait, wait.deadlineAfter(5s), "no answer");
    EXPECT_TRUE(*done);
}

TEST(OwnThreadCall, RaisesTheCallsFailureAgain) {
    const NetworkWait wait;
    try {
        net::callOnItsOwnThread<int>([]() -> int { throw platform::Failure("Zeos_FB_CRM: recusado"); }, wait,
                                     wait.deadlineAfter(5s), "no answer");
        ADD_FAILURE() << "nothing raised";
    } catch (const platform::Failure& failure) {
        EXPECT_STREQ(failure.what(), "Zeos_FB_CRM: recusado");
    }
}

// The caller's next step may release its own share of an object the call also held (a CRM cursor,
// then the statement after it on the same attachment): the call's share must be gone by then, not
// released by its thread meanwhile.
TEST(OwnThreadCall, LetsGoOfWhatTheCallHeldBeforeTheCallerGoesOn) {
    // Lets go of its share of the object a moment after it is released.
    struct SlowShare {
        std::shared_ptr<int> object;
        ~SlowShare() { std::this_thread::sleep_for(200ms); }
    };
    const NetworkWait wait;
    const auto object = std::make_shared<int>(0);
    auto share = std::make_shared<SlowShare>(SlowShare{object});
    net::callOnItsOwnThread<void>([share = std::move(share)] {}, wait, wait.deadlineAfter(5s), "no answer");
    EXPECT_EQ(object.use_count(), 1);
}

// A call left behind counts as running until its late result is released, so that the process
// knows not to run the libraries' exit handlers under it.
TEST(OwnThreadCall, LeavesACallPastItsDeadlineToFinishAndBeReleasedOnItsThread) {
    int pumps = 0;
    const NetworkWait wait{[&pumps] { ++pumps; }, {}};
    HeldCall held;
    ASSERT_TRUE(noCallsRunningWithin(5s)); // none left by an earlier test

    const auto start = WaitClock::now();
    try {
        net::callOnItsOwnThread(held.call(), wait, wait.deadlineAfter(300ms), "no answer");
        ADD_FAILURE() << "nothing raised";
    } catch (const platform::Failure& timeout) {
        EXPECT_STREQ(timeout.what(), "no answer");
    }
    EXPECT_LT(WaitClock::now() - start, 5s);
    EXPECT_GE(pumps, 1);
    EXPECT_EQ(net::callsStillRunning(), 1u);

    auto release = held.released->get_future();
    held.letGo->set_value();
    ASSERT_EQ(release.wait_for(5s), std::future_status::ready);
    const Release released = release.get();
    EXPECT_NE(released.thread, std::this_thread::get_id());
    EXPECT_EQ(released.callsRunning, 1u);
    EXPECT_TRUE(noCallsRunningWithin(5s));
}

TEST(OwnThreadCall, ThePumpsExceptionLeavesTheCallToFinishAlone) {
    const NetworkWait wait{[] { throw platform::SilentAbort(); }, {}};
    HeldCall held;

    const auto start = WaitClock::now();
    EXPECT_THROW(net::callOnItsOwnThread(held.call(), wait, wait.deadlineAfter(120s), "no answer"),
                 platform::SilentAbort);
    EXPECT_LT(WaitClock::now() - start, 5s);

    auto release = held.released->get_future();
    held.letGo->set_value();
    ASSERT_EQ(release.wait_for(5s), std::future_status::ready);
    EXPECT_NE(release.get().thread, std::this_thread::get_id());
}

// The caller learns that a call was left running (the deadline passed, or the pump's exception), so
// that it lets go of what that call holds; a call that ended, however, leaves it alone.
TEST(OwnThreadCall, TellsTheCallerWhenItLeavesTheCallRunning) {
    int leftRunning = 0;
    const auto count = [&leftRunning] { ++leftRunning; };
    const NetworkWait wait;
    net::callOnItsOwnThread<int>([] { return 1; }, wait, wait.deadlineAfter(5s), "no answer", count);
    EXPECT_THROW(net::callOnItsOwnThread<int>([]() -> int { throw platform::Failure("recusado"); }, wait,
                                              wait.deadlineAfter(5s), "no answer", count),
                 platform::Failure);
    EXPECT_EQ(leftRunning, 0);

    HeldCall pastItsDeadline;
    EXPECT_THROW(net::callOnItsOwnThread(pastItsDeadline.call(), wait, wait.deadlineAfter(100ms), "no answer",
                                         count),
                 platform::Failure);
    EXPECT_EQ(leftRunning, 1);
    HeldCall interrupted;
    const NetworkWait exiting{[] { throw platform::SilentAbort(); }, {}};
    EXPECT_THROW(net::callOnItsOwnThread(interrupted.call(), exiting, exiting.deadlineAfter(120s), "no answer",
                                         count),
                 platform::SilentAbort);
    EXPECT_EQ(leftRunning, 2);

    pastItsDeadline.letGo->set_value();
    interrupted.letGo->set_value();
    EXPECT_TRUE(noCallsRunningWithin(5s));
}

// An object a call left running may still hold is let go on a thread of its own, counted as running
// until it is.
TEST(OwnThreadCall, ReleasesAnObjectOnItsOwnThread) {
    ASSERT_TRUE(noCallsRunningWithin(5s));
    auto told = std::make_shared<std::promise<Release>>();
    auto release = told->get_future();

    net::releaseOnItsOwnThread(std::make_shared<Released>(told));
    ASSERT_EQ(release.wait_for(5s), std::future_status::ready);
    const Release released = release.get();
    EXPECT_NE(released.thread, std::this_thread::get_id());
    EXPECT_EQ(released.callsRunning, 1u);
    EXPECT_TRUE(noCallsRunningWithin(5s));
}

} // namespace
} // namespace vitrano::testing
