#pragma once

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

} // namespace vitrano::platform
