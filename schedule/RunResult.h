#pragma once

#include "platform/DateTime.h"
#include "platform/Failure.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vitrano::schedule {

// How a run came about: the scheduler's check found the backup due, or the user asked for one now.
enum class RunKind { Scheduled, Forced };

// How a run ended: it found no connection or another agent backing up and did nothing, it got the
// day's archive to the hosting and stored the next date, or it failed. A run that sent the day's
// earlier, complete archive while it could not read some of the shop's files now is Sent and has a
// failure all the same: the shop's current data is not backed up.
enum class RunOutcome { NotStarted, Sent, Failed };

// What one backup run did, for the shop's notices and the log that support staff read: when it
// started and how, each archive stage's duration and archive size, where the archive went, how the
// transfer went, and how the run ended.
struct RunResult {
    struct Stage {
        std::string name; // "tables", "cleanup", "receipts", "final"
        std::chrono::milliseconds duration{0};
        std::optional<std::int64_t> bytes; // the archive the stage wrote, when it writes one
    };

    RunKind kind = RunKind::Scheduled;
    RunOutcome outcome = RunOutcome::NotStarted;
    platform::LocalDateTime started;
    std::vector<Stage> stages;
    std::string remoteFolder;
    std::int64_t bytesSent = 0;
    // Of bytesSent, those an interrupted earlier attempt had left on the server, continued.
    std::int64_t bytesResumed = 0;
    std::chrono::milliseconds transferDuration{0};
    // Why the run did not back up the shop's data as it stands, when it did not: the first archive
    // that could not be written or failed its check before anything else.
    std::optional<platform::Failure> failure;
    // The agent's end stopped the run: nothing failed that the shop must be told, but it is no backup.
    bool endedByTheAgentsEnd = false;
    std::vector<platform::Failure> leftOut;     // what the archives lack, each with the reason
    std::vector<std::string> tablesCutToHeader; // archived as their header declares them

    bool sent() const { return outcome == RunOutcome::Sent; }
    // The files this run could not read or stage: those left out, by path.
    std::vector<std::string> unreadableFiles() const;
};

// One line: started=dd/MM/yyyy HH:mm:ss kind=forced|scheduled tables=1.2s/3456B ... [cut="A.ADT B.ADT"]
// folder=... sent=...B transfer=...s outcome=enviado|falhou [failure="..."]: "falhou" whenever the run
// has a failure, also when the day's earlier archive went in its place.
std::string summaryLine(const RunResult& result);

} // namespace vitrano::schedule
