#pragma once

#include <functional>

namespace vitrano::platform {

// The event loop of the one user-interface thread.
class EventLoop {
public:
    virtual ~EventLoop() = default;
    // Handles every pending event (repaints, tray clicks, menu commands) and returns.
    // Throws SilentAbort once termination has been requested, so that long work stops
    // at its next event point.
    virtual void processMessages() = 0;
    // Asks the event loop to stop when control is back in it; cannot be withdrawn.
    virtual void requestTermination() = 0;
    virtual bool terminationRequested() const = 0;

    // The user's session is ending (Windows logging off or shutting down; on Linux SIGTERM, SIGINT
    // or SIGHUP): the agent must end as the exit command ends it, without holding the session up.
    // What must not outlive the process is done before the handler returns: Windows may end the
    // process at any moment after that.
    std::function<void()> onSessionEnd;
};

} // namespace vitrano::platform
