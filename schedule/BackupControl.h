#pragma once

#include "schedule/BackupRun.h"
#include "schedule/RetryBackoff.h"

#include <optional>
#include <string>

namespace vitrano::schedule {

// The one owner of the backups: the timer's checks and the forced runs, one at a time. It switches
// the timer off while a check or a forced run works and back on however it ends, opens and closes
// the store table, holds the due backup back after a failed run (RetryBackoff), and after a
// failure closes what the run left open before the failure is told (RunEvents::failed). A check
// asks whether the backup is due (connected, 16:00 or later, the stored next backup date today or
// earlier, not held back) and then runs it; every check ends with the next backup date or the
// missing-connection notice, a 5-second pause in which the event loop keeps running, and the window
// back in the tray. No failure leaves a check or a forced run, and the agent's end
// (platform::SilentAbort) ends them quietly.
class BackupControl {
public:
    explicit BackupControl(RunParts& parts) : parts_(parts), run_(parts) {}

    // The timer's check; does nothing while a check or a run is under way.
    void check();
    // The forced run: a complete backup now. Chosen during a check, it runs right after the check;
    // while a run is under way it is refused.
    void forceRun();
    // The session is ending (called from the event loop): a run under way gives up its connections
    // and temporary files before this returns (BackupRun::abandon); the agent's end, requested
    // next, then stops it at its next event point. Without a run, nothing: the staging folder may
    // be another agent's.
    void abandonRun();

private:
    void checkDue();
    void runDueBackup();
    std::optional<std::string> whileBusy(RunKind kind, void (BackupControl::*work)());
    void runForced();
    void forcedRun();
    RunResult runBackup(RunKind kind);
    void recover();
    void heldBack(const platform::LocalDateTime& failedAt);
    void note(const std::string& why);
    void pause();
    void tell(const std::optional<std::string>& failure);

    RunParts& parts_;
    BackupRun run_;
    RetryBackoff backoff_;
    std::string lastNote_;
    bool busy_ = false;             // a check or a forced run is under way
    bool running_ = false;          // a backup run is under way: the forced-run command is refused
    bool forcedRunPending_ = false; // chosen during a check: runs as soon as the check is over
    std::optional<std::string> archiveFailure_; // of the run just ended: told once it is over
};

} // namespace vitrano::schedule
