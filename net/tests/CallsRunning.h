#pragma once

#include "net/OwnThreadCall.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace vitrano::testing {

// Whether every call left on its own thread has ended within limit.
inline bool noCallsRunningWithin(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (net::callsStillRunning() > 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Before a test program that includes this ends, the calls its tests left on their threads finish:
// one still letting go of what it held while the process tears down its libraries ends the program
// with an exception under Wine, after every test passed.
class CallsFinishBeforeExit : public ::testing::Environment {
public:
    void TearDown() override { EXPECT_TRUE(noCallsRunningWithin(std::chrono::seconds(10))); }
};
inline ::testing::Environment* const callsFinishBeforeExit =
    ::testing::AddGlobalTestEnvironment(new CallsFinishBeforeExit);

} // namespace vitrano::testing
