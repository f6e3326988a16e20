#pragma once

#include "schedule/BackupRun.h"

#include <functional>

namespace vitrano::schedule {

// The scheduler's check, run by the timer: is the backup due (connected, 16:00 or later, the
// stored next backup date today or earlier)? Then run it. Every check ends with the next
// backup date or the missing-connection notice on the status line, a 5-second pause in which the
// event loop keeps running, and the window hidden to the tray.
class Scheduler {
public:
    Scheduler(BackupParts& parts, std::function<void()> minimiseToTray, std::function<void()> executeBackup)
        : parts_(parts), minimiseToTray_(std::move(minimiseToTray)),
          executeBackup_(std::move(executeBackup)) {}

    // One check. A failure leaves it as an exception, with the timer still off.
    void tick();

private:
    void pause();

    BackupParts& parts_;
    std::function<void()> minimiseToTray_;
    std::function<void()> executeBackup_;
};

} // namespace vitrano::schedule
