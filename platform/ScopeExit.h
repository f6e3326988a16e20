#pragma once

#include <exception>
#include <utility>

namespace vitrano::platform {

// Runs a clean-up step when the scope ends, however it ends. The step must not throw: it runs
// while a failure may be leaving the scope.
template <typename Step> class ScopeExit {
public:
    explicit ScopeExit(Step step) : step_(std::move(step)) {}
    ~ScopeExit() { step_(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    Step step_;
};

// Runs a step only when the scope is left by an exception: it puts back what a failure must not
// leave behind, and the exception goes on. The step must not throw.
template <typename Step> class ScopeFail {
public:
    explicit ScopeFail(Step step) : step_(std::move(step)) {}
    ~ScopeFail() {
        if (std::uncaught_exceptions() > exceptionsAtEntry_)
            step_();
    }
    ScopeFail(const ScopeFail&) = delete;
    ScopeFail& operator=(const ScopeFail&) = delete;

private:
    Step step_;
    int exceptionsAtEntry_ = std::uncaught_exceptions();
};

} // namespace vitrano::platform
