#pragma once

#include "app/FailureBoxes.h"
#include "app/LastResult.h"
#include "app/RepeatedFailureLog.h"
#include "archive/ArchiveStages.h"
#include "crm/DestinationLookup.h"
#include "ftp/Upload.h"
#include "platform/DateTime.h"
#include "platform/Desktop.h"
#include "platform/InternetConnection.h"
#include "schedule/BackupRun.h"
#include "schedule/Scheduler.h"
#include "store/StoreTable.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vitrano::app {

// The single sender argument every event handler carries; no handler looks at it.
using Sender = const void*;

inline constexpr char kApplicationTitle[] = "Backup Vitrano";
inline constexpr char kBalloonTitle[] = "Informação Backup Vitrano";
inline constexpr int kBalloonTimeoutMs = 10000;
inline constexpr int kTimerIntervalMs = 3000;
inline constexpr char kForceBackupCaption[] = "Forçar Backup Agora";
inline constexpr char kExitCaption[] = "Finalizar Backup Vitrano";
inline constexpr char kShowingStatus[] = "Pesquisando informações sobre o backup...";

class TBackupForm1;

// The window's non-visual components: the clock, the connectivity test, the store table, the
// archive builder, the CRM lookup and the FTP client; and where it records what happened.
struct Components {
    std::unique_ptr<platform::Clock> clock;
    std::unique_ptr<platform::InternetConnection> internet;
    std::unique_ptr<store::StoreTable> Table1;
    std::unique_ptr<archive::ArchiveStages> ZipMaster1;
    std::unique_ptr<crm::DestinationLookup> Zeos_FB_CRM;
    std::unique_ptr<ftp::Upload> IdFTP1;
    // The log that support staff read: failures and a summary line per run.
    std::function<void(const std::string& kind, const std::string& text)> log;
    // Where the last run's result is kept across restarts; none: not kept.
    std::string lastResultFile;
};

// Makes the components for the window being created (they may show notices through it).
using ComponentFactory = std::function<Components(TBackupForm1& form)>;

// The agent's main window: it owns the desktop pieces and the components, and handles every
// event the agent receives. Each handler runs inside the default failure display, so no
// exception ever reaches the event loop.
class TBackupForm1 : public platform::Notices {
public:
    // The window with its design settings: timer running, tray icon shown, menu in place.
    // queryOsMajorVersion is asked once, by FormCreate.
    TBackupForm1(platform::Desktop& desktop, const ComponentFactory& makeComponents,
                 std::function<int()> queryOsMajorVersion);
    TBackupForm1(const TBackupForm1&) = delete;
    TBackupForm1& operator=(const TBackupForm1&) = delete;

    // Components owned by the window.
    platform::MainWindow& Window;
    platform::Timer& Timer1;
    platform::TrayIcon& TrayIcon1;
    platform::StatusLine& StatusBar1;
    platform::Gauge& Gauge1;
    platform::MessageBoxes& MessageBoxes;
    platform::EventLoop& Application;

    // Event handlers.
    void FormCreate(Sender sender);
    void FormShow(Sender sender);
    void ApplicationEvents1Minimize(Sender sender);
    void TrayIcon1DblClick(Sender sender);
    void Timer1Timer(Sender sender);
    void ForarBackupAgora1Click(Sender sender);
    void FinalizarBackupVitrano1Click(Sender sender);
    // The backup run.
    void ExecutaBackup(Sender sender);

    // Balloon notice(text).
    void balloonNotice(const std::string& text) override;

    // Runs a handler; a failure escaping it is shown by the default failure display and the
    // silent abort by nothing.
    void handleEvent(const std::function<void()>& handler);

    // "S" while a run started from the tray menu is under way, "N" after every showing of
    // the window, empty from the start until then.
    std::string ForcedBackup;

    const Components& components() const { return components_; }

private:
    void applyCompactHeight();
    void runForcedBackup();
    // Logs a failure unless it is a repeat logged lately, shows the failed look, and opens a box when
    // no box is open and the same text was not shown lately.
    void showFailure(const std::string& message);
    // A check's or a forced run's failure, or else the failure of an archive of its run, shown once
    // the check or the run is over: a box inside the run would hold it up until somebody answers.
    void showFailureAfter(const std::optional<std::string>& failure);
    // Runs a scheduler check or a forced run, one at a time; when a failure ends it, puts the agent
    // back as a completed check would leave it and returns the failure's text.
    std::optional<std::string> whileBusy(const std::function<void()>& handler, bool forcedRun);
    void recoverAfterFailure(bool forcedRun);
    void runEnded(const schedule::RunSummary& summary);
    void showLastResult();
    void log(const std::string& kind, const std::string& text) const;

    std::function<int()> queryOsMajorVersion_;
    int osMajorVersion_ = 0;
    int forceBackupItem_ = -1;
    bool busy_ = false;             // a check or a forced run is under way
    bool running_ = false;          // a backup run is under way: the forced-run command waits
    bool forcedRunPending_ = false; // chosen during a check: runs as soon as the check is over
    bool lastFailed_ = false;       // the failed look stays until a run succeeds
    schedule::RunOutcome lastRunOutcome_ = schedule::RunOutcome::NotStarted;
    std::optional<LastResult> lastResult_;
    FailureBoxes failureBoxes_;
    RepeatedFailureLog failureLog_;
    std::optional<std::string> archiveFailure_; // of the run just ended: shown once it is over
    Components components_;
    schedule::BackupParts parts_;
    schedule::BackupRun run_;
    schedule::Scheduler scheduler_;
};

} // namespace vitrano::app
