#pragma once

#include "app/Backup.h"
#include "schedule/tests/FakePeers.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeStoreTable.h"
#include "tests/support/RecordingDesktop.h"

#include <memory>

namespace vitrano::testing {

// The window's components as fakes; the archive, lookup and upload fakes note what they do in log.
inline app::Components fakeComponents(RecordingDesktop& log) {
    app::Components c;
    c.clock = std::make_unique<FakeClock>();
    c.internet = std::make_unique<FakeInternet>();
    c.Table1 = std::make_unique<FakeStoreTable>();
    c.ZipMaster1 = std::make_unique<FakeArchives>(log.log);
    c.Zeos_FB_CRM = std::make_unique<FakeLookup>(log.log);
    c.IdFTP1 = std::make_unique<FakeUpload>(log.log);
    c.log = [&log](const std::string& kind, const std::string& text) {
        log.journal.push_back(kind + ": " + text);
    };
    return c;
}

} // namespace vitrano::testing
