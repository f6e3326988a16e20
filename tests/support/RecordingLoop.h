#pragma once

#include "platform/EventLoop.h"
#include "platform/Failure.h"
#include "platform/Timer.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vitrano::testing {

// A timer that records "timer on" and "timer off" in log.
struct RecordingTimer final : platform::Timer {
    explicit RecordingTimer(std::vector<std::string>& l) : log(l) {}
    std::vector<std::string>& log;
    int interval = 0;
    bool on = false;
    void setInterval(int ms) override { interval = ms; }
    void setEnabled(bool e) override {
        on = e;
        log.push_back(e ? "timer on" : "timer off");
    }
    bool enabled() const override { return on; }
};

// An event loop whose pumps run what a test scheduled for them, as tray commands would arrive
// there; once termination is requested, each pump raises the silent abort.
struct RecordingEventLoop final : platform::EventLoop {
    explicit RecordingEventLoop(std::vector<std::string>& l) : log(l) {}
    std::vector<std::string>& log;
    int count = 0;
    bool terminating = false;
    std::vector<std::pair<int, std::function<void()>>> scheduled;
    std::function<void()> everyPump;
    void processMessages() override {
        ++count;
        if (everyPump)
            everyPump();
        for (auto& [when, action] : scheduled)
            if (when == count && action)
                std::exchange(action, nullptr)();
        if (terminating)
            throw platform::SilentAbort();
    }
    void requestTermination() override {
        log.push_back("terminate");
        terminating = true;
    }
    bool terminationRequested() const override { return terminating; }
};

} // namespace vitrano::testing
