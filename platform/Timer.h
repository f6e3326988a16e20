#pragma once

#include <functional>

namespace vitrano::platform {

// The window's timer: onTimer runs from the event loop every interval while it is enabled.
class Timer {
public:
    virtual ~Timer() = default;
    virtual void setInterval(int milliseconds) = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool enabled() const = 0;

    std::function<void()> onTimer;
};

} // namespace vitrano::platform
