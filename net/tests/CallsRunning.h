#pragma once

#include "net/OwnThreadCall.h"

#include <chrono>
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

} // namespace vitrano::testing
