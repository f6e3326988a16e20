#pragma once

#include "schedule/BackupRun.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakePeers.h"
#include "tests/support/FakeStoreTable.h"
#include "tests/support/SandboxRoot.h"

#include <filesystem>

namespace vitrano::testing {

// A backup run's surroundings: an installation root of its own, a store record dated
// 10/12/2026 in a data folder of its own, and fakes for the peers.
class RunFixture : public SandboxRoot {
protected:
    RunFixture() {
        clock.set(platform::Date::fromYmd(2026, 12, 10), 16, 0, 5);
        table.clock = &clock;
        table.dataBackup = platform::Date::fromYmd(2026, 12, 10);
        table.folder = data.string();
        table.opened = true;
    }

    bool staged(const std::string& name) const {
        return std::filesystem::exists(staging / platform::fsPath(name));
    }

    RecordingDesktop desktop;
    FakeClock clock;
    FakeStoreTable table;
    FakeInternet internet;
    FakeArchives archives{desktop};
    FakeLookup lookup{desktop};
    FakeUpload upload{desktop};
    schedule::BackupParts parts{desktop.statusLine(),
                                desktop.notices(),
                                desktop.eventLoop(),
                                desktop.timer(),
                                internet,
                                clock,
                                table,
                                archives,
                                lookup,
                                upload,
                                [this] { desktop.window().setOuterHeight(55); },
                                {},
                                {}};
    schedule::BackupRun run{parts};
};

} // namespace vitrano::testing
