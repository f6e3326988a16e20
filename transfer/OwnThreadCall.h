#pragma once

#include "transfer/NetworkWait.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace vitrano::transfer {

namespace detail {
inline std::atomic<std::size_t> callsStillRunning{0};
} // namespace detail

// How many calls of callOnItsOwnThread are still running, their callers gone or not. While one is,
// it may be inside its library: the process must not run the libraries' exit handlers under it.
inline std::size_t callsStillRunning() {
    return detail::callsStillRunning.load();
}

// Runs a call that blocks inside a library which cannot be told to give up (a host name lookup, a
// database attachment) on a thread of its own, and waits for it as `wait` says: its result, or its
// failure raised again here. When the deadline passes, WaitTimeout(timeoutMessage) is raised;
// an exception of the pump passes through. Either way the call is left to finish on its thread:
// the call must own everything it uses (copies, shared pointers), and a result that comes too late
// is destroyed there, so Result's destructor must release what it holds.
template <typename Result>
Result callOnItsOwnThread(std::function<Result()> call, const NetworkWait& wait,
                          WaitClock::time_point deadline, const std::string& timeoutMessage) {
    struct Outcome {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::optional<Result> result;
        std::exception_ptr failure;
    };
    auto outcome = std::make_shared<Outcome>(); // not const: the thread lets its copy go
    ++detail::callsStillRunning;
    std::thread thread;
    try {
        thread = std::thread([outcome, call = std::move(call)]() mutable {
            std::optional<Result> result;
            std::exception_ptr failure;
            try {
                result.emplace(call());
            } catch (...) {
                failure = std::current_exception();
            }
            {
                const std::lock_guard lock(outcome->mutex);
                outcome->result = std::move(result);
                outcome->failure = failure;
                outcome->done = true;
                outcome->finished.notify_all();
            }
            // Whatever the call holds and a result too late for its caller are let go here, still
            // counted: releasing them may run the library.
            call = nullptr;
            outcome.reset();
            --detail::callsStillRunning;
        });
    } catch (...) {
        --detail::callsStillRunning;
        throw;
    }
    thread.detach();

    const bool done = wait.until(deadline, [&outcome](std::chrono::milliseconds slice) {
        std::unique_lock lock(outcome->mutex);
        return outcome->finished.wait_for(lock, slice, [&outcome] { return outcome->done; });
    });
    if (!done)
        throw WaitTimeout(timeoutMessage);
    const std::lock_guard lock(outcome->mutex);
    if (outcome->failure)
        std::rethrow_exception(outcome->failure);
    return std::move(*outcome->result);
}

} // namespace vitrano::transfer
