#pragma once

#include "platform/EventLoop.h"

#include <chrono>
#include <functional>

namespace vitrano::net {

using WaitClock = std::chrono::steady_clock;

// The event loop runs at least this often while the agent waits on the network.
inline constexpr std::chrono::milliseconds kPumpInterval{50};

// How the agent waits on the network: every wait ends at a deadline, and while it lasts the pump
// runs about every kPumpInterval, so that the tray keeps answering. The pump may throw
// (platform::SilentAbort once the user ends the program) to end the wait at once.
struct NetworkWait {
    std::function<void()> pump;
    // The clock of the deadlines; tests put one of their own that the pumps move on.
    std::function<WaitClock::time_point()> clock;

    WaitClock::time_point now() const { return clock ? clock() : WaitClock::now(); }
    WaitClock::time_point deadlineAfter(std::chrono::milliseconds limit) const { return now() + limit; }

    // Waits in slices of at most kPumpInterval until waitSlice(slice) reports what it waits for
    // (true) or the deadline passes (false), pumping between the slices. The first pump comes
    // after the first slice, so that a short wait never runs the event loop.
    bool until(WaitClock::time_point deadline,
               const std::function<bool(std::chrono::milliseconds slice)>& waitSlice) const;
};

// Waits that run the window's event loop: the exit chosen meanwhile ends them. clock as in
// NetworkWait.
NetworkWait runningEventLoop(platform::EventLoop& loop, std::function<WaitClock::time_point()> clock = {});

} // namespace vitrano::net
