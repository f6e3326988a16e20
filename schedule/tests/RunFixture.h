#pragma once

#include "schedule/tests/FakePeers.h"
#include "schedule/tests/RecordingEvents.h"
#include "schedule/BackupRun.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeStoreTable.h"
#include "tests/support/RecordingLoop.h"
#include "tests/support/SandboxRoot.h"

#include <filesystem>
#include <string>
#include <vector>

namespace vitrano::testing {

// A backup run's surroundings: an installation root of its own, a store record dated
// 10/12/2026 in a data folder of its own, fakes for the peers, and the events, the fakes' notes,
// the event loop's and the timer's in one log.
class RunFixture : public SandboxRoot {
protected:
    RunFixture() {
        clock.set(platform::Date::fromYmd(2026, 12, 10), 16, 0, 5);
        table.clock = &clock;
        table.dataBackup = platform::Date::fromYmd(2026, 12, 10);
        table.folder = data.string();
        table.opened = true;
    }

    // Runs the backup and keeps its result; returns how it ended.
    schedule::RunOutcome execute(schedule::BackupRun& backupRun, schedule::RunKind kind) {
        results.push_back(backupRun.execute(kind));
        return results.back().outcome;
    }
    schedule::RunOutcome execute(schedule::RunKind kind) { return execute(run, kind); }

    // What the runs wrote to the log, as "kind: text", but the line that sums each run up.
    std::vector<std::string> runNotes() const {
        std::vector<std::string> notes;
        for (const std::string& line : events.journal)
            if (!line.starts_with("run: "))
                notes.push_back(line);
        return notes;
    }

    bool staged(const std::string& name) const {
        return std::filesystem::exists(staging / platform::fsPath(name));
    }

    std::vector<std::string> log;
    RecordingEvents events{log};
    RecordingEventLoop loop{log};
    RecordingTimer timer{log};
    FakeClock clock;
    FakeStoreTable table;
    FakeInternet internet;
    FakeArchives archives{log};
    FakeLookup lookup{log};
    FakeUpload upload{log};
    schedule::RunParts parts{events, loop, timer, internet, clock, table, archives, lookup, upload};
    schedule::BackupRun run{parts};
    std::vector<schedule::RunResult> results; // of the runs that returned
};

} // namespace vitrano::testing
