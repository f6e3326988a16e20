#include "schedule/BackupControl.h"

#include "config/Installation.h"
#include "platform/Failure.h"
#include "platform/FileSystem.h"
#include "platform/ScopeExit.h"
#include "schedule/DueCheck.h"

#include <chrono>
#include <exception>
#include <filesystem>
#include <utility>

namespace vitrano::schedule {
namespace {

// A next backup date further ahead than this is worth a word in the log: no backup until then.
constexpr std::int64_t kFarAheadDays = 366;

// Clean-up after a failure: secondary failures have nothing left to add to the first.
template <typename Step> void ignoringFailures(Step step) {
    try {
        step();
    } catch (const std::exception&) {
    }
}

} // namespace

void BackupControl::check() {
    if (state_ != State::Idle)
        return;
    state_ = State::Checking;
    const Told failure = whileBusy(RunKind::Scheduled, &BackupControl::checkDue);
    const bool forcedRunChosen = state_ == State::CheckingForcedRunChosen;
    state_ = State::Idle;
    // A forced run chosen during the check or its pause comes right after it, unless the agent is
    // ending meanwhile.
    if (forcedRunChosen && !parts_.eventLoop.terminationRequested())
        runForced();
    tell(failure);
}

void BackupControl::forceRun() {
    switch (state_) {
    case State::Idle:
        runForced();
        return;
    case State::Checking:
        state_ = State::CheckingForcedRunChosen;
        return;
    case State::CheckingForcedRunChosen:
    case State::Running: // one run at a time: a forced run never nests in another
        return;
    }
}

void BackupControl::abandonRun() {
    if (state_ != State::Running)
        return;
    run_.abandon();
    parts_.events.note("session end", "the session is ending during the backup: its upload and temporary "
                                      "files were given up, the date stays due");
}

void BackupControl::runForced() {
    backoff_.reset(); // a forced run lets the next automatic attempt come at once
    state_ = State::Running;
    const Told failure = whileBusy(RunKind::Forced, &BackupControl::forcedRun);
    state_ = State::Idle;
    tell(failure);
}

// Runs a check or a forced run with the timer off; when a failure ends it, puts the agent back as a
// completed one would leave it. Returns what is to be told: the failure that ended it, or the run's.
BackupControl::Told BackupControl::whileBusy(RunKind kind, Told (BackupControl::*work)()) {
    parts_.timer.setEnabled(false);
    bool completed = false;
    Told failure;
    try {
        failure = (this->*work)();
        completed = true;
    } catch (const platform::SilentAbort&) {
    } catch (const std::exception& raised) {
        failure = platform::asFailure(raised);
    }
    // Put back first: the failure's box may wait for hours on an unattended computer, and the
    // connections and the table must not stay open meanwhile.
    if (!completed) {
        recover();
        if (kind == RunKind::Forced)
            parts_.events.forcedRunDone();
    }
    parts_.timer.setEnabled(true);
    return failure;
}

void BackupControl::recover() {
    ignoringFailures([this] { parts_.storeTable.close(); });
    ignoringFailures([this] { parts_.lookup.close(); });
    ignoringFailures([this] {
        if (parts_.upload.connected())
            parts_.upload.quit();
    });
    parts_.events.recovered();
}

// Told once the check or the run is over: a box inside the run would hold it up until somebody
// answers.
void BackupControl::tell(const Told& failure) {
    if (failure)
        parts_.events.failed(*failure);
}

BackupControl::Told BackupControl::forcedRun() {
    parts_.events.forcedRunBegan();
    parts_.storeTable.open();
    const RunResult result = runBackup(RunKind::Forced);
    if (result.outcome != RunOutcome::NotStarted)
        parts_.events.forcedRunDone();
    parts_.storeTable.close();
    return result.failure;
}

RunResult BackupControl::runBackup(RunKind kind) {
    const State before = state_;
    state_ = State::Running;
    parts_.events.runUnderWay(true);
    const platform::ScopeExit over([this, before] {
        state_ = before;
        parts_.events.runUnderWay(false);
    });
    return run_.execute(kind);
}

BackupControl::Told BackupControl::checkDue() {
    parts_.events.checking();
    std::error_code ignored; // a staging folder that cannot be made shows up in the run
    std::filesystem::create_directories(platform::fsPath(config::stagingFolder()), ignored);
    if (parts_.upload.connected())
        parts_.upload.quit();

    auto& table = parts_.storeTable;
    table.open();
    if (parts_.internet.connected()) {
        // The time first, then the stored date, then today's date.
        bool due = false;
        Told failure;
        if (backupTimeReached(parts_.clock.now().msecsOfDay)) {
            const platform::Date stored = table.nextBackupDate();
            due = backupDateDue(stored, parts_.clock.now().date);
            if (stored.isEmpty())
                note("the store record's next backup date (DataBackup) is empty: no backup is made");
            else if (std::int64_t{stored.julianDay()} - parts_.clock.now().date.julianDay() > kFarAheadDays)
                note("the store record's next backup date (DataBackup) is " + stored.text() +
                     ", more than a year ahead: no backup is made until then");
            else
                note({});
            if (due && backoff_.allows(parts_.clock.now()))
                failure = runDueBackup();
            due = backupDateDue(table.nextBackupDate(), parts_.clock.now().date);
        }
        parts_.events.nextBackup(table.nextBackupDateText(),
                                 due ? backoff_.nextAttemptMsecs() : std::nullopt);
        table.close();
        pause();
        parts_.events.toTray();
        return failure;
    }
    parts_.events.offline();
    table.close();

    pause();
    parts_.events.toTray();
    return std::nullopt;
}

BackupControl::Told BackupControl::runDueBackup() {
    parts_.events.toTray();
    // The wait runs from the failed run's end: counted from its start, a run that took longer than
    // the wait would be followed by the next whole backup at once.
    const RunResult result = runBackup(RunKind::Scheduled);
    if (result.outcome == RunOutcome::Sent)
        backoff_.reset();
    else if (result.outcome == RunOutcome::Failed)
        heldBack(parts_.clock.now());
    return result.failure;
}

void BackupControl::heldBack(const platform::LocalDateTime& failedAt) {
    backoff_.failed(failedAt);
    parts_.events.note("retry", "the backup failed; the next automatic attempt comes at " +
                                    platform::hourMinuteText(*backoff_.nextAttemptMsecs()) +
                                    " at the earliest");
}

// Logged once, when the reason first shows: not at every check.
void BackupControl::note(const std::string& why) {
    if (why != lastNote_ && !why.empty())
        parts_.events.note("no backup", why);
    lastNote_ = why;
}

// The checks keep their spacing, but the tray, the window and the end of the session are answered
// during the pause at once: the event loop runs between its short steps.
void BackupControl::pause() {
    constexpr std::chrono::milliseconds kPause{5000}, kStep{50};
    for (std::chrono::milliseconds waited{0}; waited < kPause; waited += kStep) {
        parts_.eventLoop.processMessages();
        parts_.clock.sleep(kStep);
    }
}

} // namespace vitrano::schedule
