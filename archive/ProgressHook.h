#pragma once

#include <chrono>
#include <exception>
#include <functional>

namespace vitrano::archive {

// The caller's progress hook as an add calls it from the zip library's callbacks: what it throws
// is kept until libzip has returned, since no exception may cross libzip's C frames, and once it
// has thrown it is not called again.
class ProgressHook {
public:
    // Often enough for the window to answer at once; rare enough to cost nothing.
    static constexpr std::chrono::milliseconds kInterval{20};

    explicit ProgressHook(const std::function<void()>& hook) : hook_(hook) {}

    // Calls the hook now.
    void report() {
        if (thrown_ || !hook_)
            return;
        last_ = std::chrono::steady_clock::now();
        try {
            hook_();
        } catch (...) {
            thrown_ = std::current_exception();
        }
    }
    // Calls the hook when the last call is kInterval ago.
    void reportWhenDue() {
        if (std::chrono::steady_clock::now() - last_ >= kInterval)
            report();
    }
    bool threw() const { return thrown_ != nullptr; }
    void rethrowIfThrown() const {
        if (thrown_)
            std::rethrow_exception(thrown_);
    }

private:
    const std::function<void()>& hook_;
    std::exception_ptr thrown_;
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

} // namespace vitrano::archive
