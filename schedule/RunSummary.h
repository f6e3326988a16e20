#pragma once

#include "platform/DateTime.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vitrano::schedule {

// What one backup run did, for the log that support staff read: when it started and how, each
// archive stage's duration and archive size, where the archive went, how the transfer went, and
// how the run ended.
struct RunSummary {
    struct Stage {
        std::string name; // "tables", "cleanup", "receipts", "final"
        std::chrono::milliseconds duration{0};
        std::optional<std::int64_t> bytes; // the archive the stage wrote, when it writes one
    };

    platform::LocalDateTime started;
    bool forced = false;
    std::vector<Stage> stages;
    std::string remoteFolder;
    std::int64_t bytesSent = 0;
    std::chrono::milliseconds transferDuration{0};
    bool sent = false;   // the archive reached the hosting and the run ended well
    std::string failure; // why it did not, when it did not
    // The first archive that could not be written or failed its check: worth a message box.
    std::optional<std::string> archiveFailure;
    std::vector<std::string> tablesCutToHeader; // archived as their header declares them
};

// One line: started=dd/MM/yyyy HH:mm:ss kind=forced|scheduled tables=1.2s/3456B ... [cut="A.ADT B.ADT"]
// folder=... sent=...B transfer=...s outcome=enviado|falhou [failure="..."].
std::string summaryLine(const RunSummary& summary);

} // namespace vitrano::schedule
