#pragma once

#include "app/RunPresenter.h"
#include "archive/ArchiveStages.h"
#include "crm/DestinationLookup.h"
#include "ftp/Upload.h"
#include "platform/DateTime.h"
#include "platform/Desktop.h"
#include "platform/InternetConnection.h"
#include "schedule/BackupControl.h"
#include "store/StoreTable.h"

#include <functional>
#include <memory>
#include <string>

namespace vitrano::app {

// The single sender argument every event handler carries; no handler looks at it.
using Sender = const void*;

inline constexpr char kBalloonTitle[] = "Informação Backup Vitrano";
inline constexpr int kBalloonTimeoutMs = 10000;
inline constexpr int kTimerIntervalMs = 3000;
inline constexpr char kForceBackupCaption[] = "Forçar Backup Agora";
inline constexpr char kExitCaption[] = "Finalizar Backup Vitrano";
inline constexpr char kTestModeTitle[] = "Backup Vitrano (modo de teste)";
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
    // Test or demo switches point the agent at another installation or other servers: its
    // tooltip says so.
    bool testSwitchesSet = false;
};

// Makes the components for the window being created (they may show notices through it).
using ComponentFactory = std::function<Components(TBackupForm1& form)>;

// The agent's main window: it owns the desktop pieces and the components, forwards the timer and
// the tray's commands to the backups' owner and shows what they tell through its presenter. Each
// handler runs inside the default failure display, so no exception ever reaches the event loop.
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

    // Balloon notice(text).
    void balloonNotice(const std::string& text) override;

    // Runs a handler; a failure escaping it is shown by the default failure display and the
    // silent abort by nothing.
    void handleEvent(const std::function<void()>& handler);

    // "S" while a run started from the tray menu is under way, "N" after every showing of
    // the window, empty from the start until then.
    std::string ForcedBackup;

    const Components& components() const { return components_; }
    // What the shop sees of the runs: the components tell it their steps and progress.
    RunPresenter& presenter() { return presenter_; }

private:
    std::function<int()> queryOsMajorVersion_;
    Components components_;
    RunPresenter presenter_;
    schedule::RunParts parts_;
    schedule::BackupControl control_;
};

} // namespace vitrano::app
