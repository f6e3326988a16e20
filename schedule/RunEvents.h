#pragma once

#include "ftp/UploadProgress.h"
#include "platform/Failure.h"
#include "schedule/RunResult.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vitrano::schedule {

// What the checks and the runs tell as they go, in the order they happen, the upload's progress
// among them. The window turns each event into what the shop sees (status texts, notices, boxes,
// the tray's look) and what support staff read in the log; nothing here knows how it is shown.
class RunEvents : public ftp::UploadProgress {
public:
    virtual ~RunEvents() = default;

    // A check began.
    virtual void checking() = 0;
    // The computer is offline: no backup is looked at.
    virtual void offline() = 0;
    // The check is over with the store record's next date as text (empty when the column is), and
    // the time of day of the next automatic attempt when a failed run holds the due backup back.
    virtual void nextBackup(const std::string& dateText, std::optional<std::int32_t> retryAtMsecs) = 0;
    // Before a run and at the end of every check: the window goes back to the tray.
    virtual void toTray() = 0;

    // A run is under way (the forced-run command is refused meanwhile) or over.
    virtual void runUnderWay(bool underWay) = 0;
    // A forced run began, or it ended after doing anything at all.
    virtual void forcedRunBegan() = 0;
    virtual void forcedRunDone() = 0;
    // The archives are about to be made.
    virtual void backupBegan() = 0;
    // The remote folder is being looked up and the FTP server reached.
    virtual void connecting() = 0;
    // The run reaches no server (an archive failed, lacks files past the day's limit, or the CRM
    // names no folder), or it kept the day's earlier archive while it could not read the shop's
    // files now: the backup of the shop's current data failed.
    virtual void notUploaded() = 0;
    // The upload is over, however it went; the window returns to its compact height.
    virtual void finishing() = 0;
    // Every run that found a connection, when it ends, also when a failure ends it.
    virtual void runEnded(const RunResult& result) = 0;

    // A failure ended a check or a run; what it left open is closed already.
    virtual void recovered() = 0;
    // What the shop must be told once a check or run is over: the failure that ended it, or the
    // run's failure (RunResult::failure).
    virtual void failed(const platform::Failure& failure) = 0;
    // A line for the log that support staff read ("no backup", "retry", "left out", ...).
    virtual void note(const std::string& kind, const std::string& text) = 0;
};

} // namespace vitrano::schedule
