#pragma once

#include "schedule/BackupRun.h"
#include "schedule/RetryBackoff.h"

#include <optional>
#include <string>

namespace vitrano::schedule {

// The one owner of the backups: the timer's checks and the forced runs, one at a time. It switches
// the timer off while a check or a forced run works and back on however it ends, opens and closes
// the store table, holds the due backup back after a failed run (RetryBackoff), and after a
// failure closes what the run left open before the failure is told (RunEvents::failed): the one
// that ended the check, or else the run's own (RunResult::failure). A check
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
    // What the owner is doing: a forced run chosen during a check waits for the check's end, one
    // chosen during a run is refused.
    enum class State {
        Idle,
        Checking,
        CheckingForcedRunChosen, // a check, with a forced run to come right after it
        Running,                 // a backup run, of a check or forced
    };
    using Told = std::optional<platform::Failure>; // what a check or run leaves to be told

    Told checkDue();
    Told runDueBackup();
    Told whileBusy(RunKind kind, Told (BackupControl::*work)());
    void runForced();
    Told forcedRun();
    RunResult runBackup(RunKind kind);
    void recover();
    void heldBack(const platform::LocalDateTime& failedAt);
    void note(const std::string& why);
    void pause();
    void tell(const Told& failure);

    RunParts& parts_;
    BackupRun run_;
    RetryBackoff backoff_;
    std::string lastNote_;
    State state_ = State::Idle;
};

} // namespace vitrano::schedule
