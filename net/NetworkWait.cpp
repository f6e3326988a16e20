/*
 * Waits on the network in slices of at most kPumpInterval, pumping the event loop between slices,
 * until the awaited thing happens or the deadline passes.
 */
#include "net/NetworkWait.h"

#include <algorithm>

namespace vitrano::net {

bool NetworkWait::until(WaitClock::time_point deadline,
                        const std::function<bool(std::chrono::milliseconds slice)>& waitSlice) const {
    for (;;) {
        // Rounding up means that 0.3 ms left gives a 1 ms slice, not a zero one that would spin
        // without waiting.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now());
        if (waitSlice(std::clamp(left, std::chrono::milliseconds(0), kPumpInterval)))
            return true;
        if (now() >= deadline)
            return false;
        if (pump)
            pump();
    }
}

NetworkWait runningEventLoop(platform::EventLoop& loop, std::function<WaitClock::time_point()> clock) {
    return NetworkWait{[&loop] { loop.processMessages(); }, std::move(clock)};
}

} // namespace vitrano::net
