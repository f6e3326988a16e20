#pragma once

#include "net/NetworkWait.h"
#include "platform/Failure.h"
#include "platform/ScopeExit.h"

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
#include <type_traits>
#include <variant>

namespace vitrano::net {

namespace detail {
inline std::atomic<std::size_t> callsStillRunning{0};

// Runs body on a thread of its own, counted as running until body has returned and let go of
// everything it holds: releasing that may run the library too. The caller joins the thread or lets
// it go on alone.
inline std::thread startCounted(std::function<void()> body) {
    ++callsStillRunning;
    const platform::ScopeFail notStarted([] { --callsStillRunning; });
    return std::thread([body = std::move(body)]() mutable {
        body();
        body = nullptr;
        --callsStillRunning;
    });
}
} // namespace detail

// How many calls of callOnItsOwnThread and releaseOnItsOwnThread are still running, their callers
// gone or not. While one is, it may be inside its library: the process must not run the libraries'
// exit handlers under it.
inline std::size_t callsStillRunning() {
    return detail::callsStillRunning.load();
}

// Runs a call that blocks inside a library which cannot be told to give up (a host name lookup, a
// database attachment, a statement) on a thread of its own, and waits for it as `wait` says: its
// result, or its failure raised again here. When the deadline passes, platform::Failure(timeoutMessage)
// is raised; an exception of the pump passes through. Either way the call is left to finish on its
// thread, and leftRunning runs first (it may run while the pump's exception leaves, so it must not
// throw): the call must own everything it uses (copies, shared pointers), and a result that comes
// too late is destroyed there, so Result's destructor must release what it holds.
template <typename Result>
Result callOnItsOwnThread(std::function<Result()> call, const NetworkWait& wait,
                          WaitClock::time_point deadline, const std::string& timeoutMessage,
                          const std::function<void()>& leftRunning = {}) {
    using Held = std::conditional_t<std::is_void_v<Result>, std::monostate, Result>;
    struct Outcome {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::optional<Held> result;
        std::exception_ptr failure;
    };
    auto outcome = std::make_shared<Outcome>();
    std::thread thread = detail::startCounted([outcome, call = std::move(call)]() mutable {
        std::optional<Held> result;
        std::exception_ptr failure;
        try {
            if constexpr (std::is_void_v<Result>) {
                call();
                result.emplace();
            } else {
                result.emplace(call());
            }
        } catch (...) {
            failure = std::current_exception();
        }
        // What the call holds is let go before its caller goes on: a caller that then releases its
        // own share of an object must not leave the last one here, released by this thread while
        // the caller's next call uses the same library.
        call = nullptr;
        const std::lock_guard lock(outcome->mutex);
        outcome->result = std::move(result);
        outcome->failure = failure;
        outcome->done = true;
        outcome->finished.notify_all();
    });

    // A call left running goes on alone; one that ended is joined, so that no thread of it is left
    // finishing while the caller goes on, or while the process ends.
    const auto leaveRunning = [&leftRunning, &thread] {
        thread.detach();
        if (leftRunning)
            leftRunning();
    };
    bool done = false;
    {
        const platform::ScopeFail leftByThePump(leaveRunning);
        done = wait.until(deadline, [&outcome](std::chrono::milliseconds slice) {
            std::unique_lock lock(outcome->mutex);
            return outcome->finished.wait_for(lock, slice, [&outcome] { return outcome->done; });
        });
    }
    if (!done) {
        leaveRunning();
        throw platform::Failure(timeoutMessage);
    }
    thread.join();
    const std::lock_guard lock(outcome->mutex);
    if (outcome->failure)
        std::rethrow_exception(outcome->failure);
    if constexpr (!std::is_void_v<Result>)
        return std::move(*outcome->result);
}

// Lets go of the object on a thread of its own, without waiting: for objects of a library that a
// call left running may still hold, whose release would wait for that call.
inline void releaseOnItsOwnThread(std::shared_ptr<const void> object) {
    detail::startCounted([object = std::move(object)] {}).detach();
}

} // namespace vitrano::net
