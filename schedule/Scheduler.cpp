#include "schedule/Scheduler.h"

#include "platform/FileSystem.h"
#include "platform/Installation.h"
#include "schedule/DueCheck.h"

#include <chrono>
#include <filesystem>

namespace vitrano::schedule {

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
        if (backupTimeReached(parts_.clock.now().msecsOfDay)) {
            const platform::Date stored = table.nextBackupDate();
            if (backupDateDue(stored, parts_.clock.now().date)) {
                minimiseToTray_();
                executeBackup_();
            }
        }
        parts_.statusLine.setText(nextBackupStatus(table.nextBackupDateText()));
    } else {
        parts_.statusLine.setText(kNoConnectionStatus);
    }
    table.close();

    pause();
    minimiseToTray_();
    parts_.timer.setEnabled(true);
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
