#pragma once

#include "schedule/BackupRun.h"
#include "schedule/RetryBackoff.h"

#include <functional>

namespace vitrano::schedule {

// The scheduler's check, run by the timer: is the backup due (connected, 16:00 or later, the
// stored next backup date today or earlier) and not held back after a failed run? Then run it. Every check
// ends with the next backup date or the missing-connection notice on the status line, a 5-second pause in
// which the event loop keeps running, and the window hidden to the tray.
class Scheduler {
public:
    Scheduler(BackupParts& parts, std::function<void()> minimiseToTray,
              std::function<RunOutcome()> executeBackup)
        : parts_(parts), minimiseToTray_(std::move(minimiseToTray)),
          executeBackup_(std::move(executeBackup)) {}

    // One check. A failure leaves it as an exception, with the timer still off.
    void tick();
    // A forced run lets the next automatic attempt come at once.
    void resetBackoff() { backoff_.reset(); }

private:
    void runDueBackup();
    void heldBack(const platform::LocalDateTime& failedAt);
    std::string statusText(const std::string& dateText, bool due) const;
    void note(const std::string& why);
    void pause();

    BackupParts& parts_;
    std::function<void()> minimiseToTray_;
    std::function<RunOutcome()> executeBackup_;
    RetryBackoff backoff_;
    std::string lastNote_;
};

} // namespace vitrano::schedule
