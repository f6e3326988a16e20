#include "schedule/Scheduler.h"

#include "platform/FileSystem.h"
#include "platform/Installation.h"
#include "schedule/DueCheck.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

namespace vitrano::schedule {
namespace {

// A next backup date further ahead than this is worth a word in the log: no backup until then.
constexpr std::int64_t kFarAheadDays = 366;

// "HH:MM"; past midnight shows as the next day's time.
std::string timeText(std::int32_t msecsOfDay) {
    char text[8];
    const int minutes = msecsOfDay / 60000 % (24 * 60);
    std::snprintf(text, sizeof text, "%02d:%02d", minutes / 60, minutes % 60);
    return text;
}

} // namespace

void Scheduler::tick() {
    parts_.timer.setEnabled(false);
    parts_.statusLine.setText(kCheckingStatus);
    std::error_code ignored; // a staging folder that cannot be made shows up in the run
    std::filesystem::create_directories(platform::fsPath(platform::stagingFolder()), ignored);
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
        parts_.statusLine.setText(statusText(table.nextBackupDateText(), due));
    } else {
        parts_.statusLine.setText(kNoConnectionStatus);
    }
    table.close();

    pause();
    minimiseToTray_();
    parts_.timer.setEnabled(true);
}

void Scheduler::runDueBackup() {
    minimiseToTray_();
    RunOutcome outcome = RunOutcome::Failed;
    // The wait runs from the failed run's end: counted from its start, a run that took longer than
    // the wait would be followed by the next whole backup at once.
    try {
        outcome = executeBackup_();
    } catch (...) {
        heldBack(parts_.clock.now());
        throw;
    }
    if (outcome == RunOutcome::Sent)
        backoff_.reset();
    else if (outcome == RunOutcome::Failed)
        heldBack(parts_.clock.now());
}

void Scheduler::heldBack(const platform::LocalDateTime& failedAt) {
    backoff_.failed(failedAt);
    if (parts_.log)
        parts_.log("retry", "the backup failed; the next automatic attempt comes at " +
                                timeText(*backoff_.nextAttemptMsecs()) + " at the earliest");
}

std::string Scheduler::statusText(const std::string& dateText, bool due) const {
    const std::optional<std::int32_t> next = backoff_.nextAttemptMsecs();
    if (!due || !next)
        return nextBackupStatus(dateText);
    return nextBackupStatus(dateText) + " - nova tentativa às " + timeText(*next);
}

// Logged once, when the reason first shows: not at every check.
void Scheduler::note(const std::string& why) {
    if (why != lastNote_ && !why.empty() && parts_.log)
        parts_.log("no backup", why);
    lastNote_ = why;
}

// The checks keep their spacing, but the tray, the window and the end of the session are answered
// during the pause at once: the event loop runs between its short steps.
void Scheduler::pause() {
    constexpr std::chrono::milliseconds kPause{5000}, kStep{50};
    for (std::chrono::milliseconds waited{0}; waited < kPause; waited += kStep) {
        parts_.eventLoop.processMessages();
        parts_.clock.sleep(kStep);
    }
}

} // namespace vitrano::schedule
