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
    if (busy_)
        return;
    const std::optional<std::string> failure = whileBusy(RunKind::Scheduled, &BackupControl::checkDue);
    // A forced run chosen during the check or its pause comes right after it, unless the agent is
    // ending meanwhile.
    if (std::exchange(forcedRunPending_, false) && !parts_.eventLoop.terminationRequested())
        runForced();
    tell(failure);
}

void BackupControl::forceRun() {
    if (running_) // one run at a time: a forced run never nests in another
        return;
    if (busy_) {
        forcedRunPending_ = true;
        return;
    }
    runForced();
}

void BackupControl::abandonRun() {
    if (!running_)
        return;
    run_.abandon();
    parts_.events.note("session end", "the session is ending during the backup: its upload and temporary "
                                      "files were given up, the date stays due");
}

void BackupControl::runForced() {
    backoff_.reset(); // a forced run lets the next automatic attempt come at once
    tell(whileBusy(RunKind::Forced, &BackupControl::forcedRun));
}

// Runs a check or a forced run with the timer off; when a failure ends it, puts the agent back as a
// completed one would leave it and returns the failure's text.
std::optional<std::string> BackupControl::whileBusy(RunKind kind, void (BackupControl::*work)()) {
    busy_ = true;
    parts_.timer.setEnabled(false);
    bool completed = false;
    std::optional<std::string> failure;
    try {
        (this->*work)();
        completed = true;
    } catch (const platform::SilentAbort&) {
    } catch (const std::exception& raised) {
        failure = raised.what();
    }
    // Put back first: the failure's box may wait for hours on an unattended computer, and the
    // connections and the table must not stay open meanwhile.
    if (!completed) {
        recover();
        if (kind == RunKind::Forced)
            parts_.events.forcedRunDone();
    }
    parts_.timer.setEnabled(true);
    busy_ = false;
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

// A failure that ended the check or the run, or else the failure of an archive of its run, told once
// it is over: a box inside the run would hold it up until somebody answers.
void BackupControl::tell(const std::optional<std::string>& failure) {
    const std::optional<std::string> archiveFailure = std::exchange(archiveFailure_, std::nullopt);
    if (failure)
        parts_.events.failed(*failure);
    else if (archiveFailure)
        parts_.events.failed(*archiveFailure);
}

void BackupControl::forcedRun() {
    parts_.events.forcedRunBegan();
    parts_.storeTable.open();
    if (runBackup(RunKind::Forced).outcome != RunOutcome::NotStarted)
        parts_.events.forcedRunDone();
    parts_.storeTable.close();
}

RunResult BackupControl::runBackup(RunKind kind) {
    running_ = true;
    archiveFailure_.reset();
    parts_.events.runUnderWay(true);
    const platform::ScopeExit over([this] {
        running_ = false;
        parts_.events.runUnderWay(false);
    });
    RunResult result = run_.execute(kind);
    archiveFailure_ = result.archiveFailure;
    return result;
}

void BackupControl::checkDue() {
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
                runDueBackup();
            due = backupDateDue(table.nextBackupDate(), parts_.clock.now().date);
        }
        parts_.events.nextBackup(table.nextBackupDateText(),
                                 due ? backoff_.nextAttemptMsecs() : std::nullopt);
    } else {
        parts_.events.offline();
    }
    table.close();

    pause();
    parts_.events.toTray();
}

void BackupControl::runDueBackup() {
    parts_.events.toTray();
    RunOutcome outcome = RunOutcome::Failed;
    {
        // The wait runs from the failed run's end: counted from its start, a run that took longer
        // than the wait would be followed by the next whole backup at once.
        const platform::ScopeFail failedRun([this] { heldBack(parts_.clock.now()); });
        outcome = runBackup(RunKind::Scheduled).outcome;
    }
    if (outcome == RunOutcome::Sent)
        backoff_.reset();
    else if (outcome == RunOutcome::Failed)
        heldBack(parts_.clock.now());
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
