#pragma once

#include <functional>
#include <string>

#include "platform/Desktop.h"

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

// The agent's main window: it owns the desktop pieces and handles every event the agent
// receives. Each handler runs inside the default failure display, so no exception ever
// reaches the event loop.
class TBackupForm1 : public platform::Notices {
public:
    // The window with its design settings: timer running, tray icon shown, menu in place.
    // queryOsMajorVersion is asked once, by FormCreate.
    TBackupForm1(platform::Desktop& desktop, std::function<int()> queryOsMajorVersion);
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

    int forceBackupItem() const { return forceBackupItem_; }

private:
    std::function<int()> queryOsMajorVersion_;
    int osMajorVersion_ = 0;
    int forceBackupItem_ = -1;
};

} // namespace vitrano::app
