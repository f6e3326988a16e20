#include "app/Backup.h"

#include <exception>

#include "app/WindowRules.h"
#include "platform/Failure.h"

namespace vitrano::app {

TBackupForm1::TBackupForm1(platform::Desktop& desktop, std::function<int()> queryOsMajorVersion)
    : Window(desktop.window()), Timer1(desktop.timer()), TrayIcon1(desktop.trayIcon()),
      StatusBar1(desktop.statusLine()), Gauge1(desktop.gauge()), MessageBoxes(desktop.messageBoxes()),
      Application(desktop.eventLoop()), queryOsMajorVersion_(std::move(queryOsMajorVersion)) {
    Window.setCaption(kApplicationTitle);
    Window.onShow = [this] { handleEvent([this] { FormShow(this); }); };
    Window.onMinimize = [this] { handleEvent([this] { ApplicationEvents1Minimize(this); }); };

    Gauge1.setMaxValue(100);
    Gauge1.setProgress(0);

    TrayIcon1.setToolTip(kApplicationTitle);
    TrayIcon1.onDoubleClick = [this] { handleEvent([this] { TrayIcon1DblClick(this); }); };
    forceBackupItem_ = TrayIcon1.addMenuItem(
        kForceBackupCaption, [this] { handleEvent([this] { ForarBackupAgora1Click(this); }); });
    TrayIcon1.addMenuItem(kExitCaption,
                          [this] { handleEvent([this] { FinalizarBackupVitrano1Click(this); }); });
    TrayIcon1.setVisible(true);

    Timer1.setInterval(kTimerIntervalMs);
    Timer1.setEnabled(true);
}

void TBackupForm1::handleEvent(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const platform::SilentAbort&) {
    } catch (const std::exception& failure) {
        MessageBoxes.showMessageBox(platform::failureDisplayText(failure.what()), platform::MessageIcon::Error);
    }
}

void TBackupForm1::FormCreate(Sender) {
    osMajorVersion_ = queryOsMajorVersion_ ? queryOsMajorVersion_() : 0;
    if (const auto height = compactHeight(osMajorVersion_))
        Window.setOuterHeight(*height);
}

void TBackupForm1::FormShow(Sender) {
    ForcedBackup = "N";
    Gauge1.setProgress(0);
    StatusBar1.setText(kShowingStatus);
    Application.processMessages();
}

void TBackupForm1::ApplicationEvents1Minimize(Sender) {
    Window.hide();
    TrayIcon1.setVisible(true);
    TrayIcon1.withdrawBalloon();
    Window.keepOffTaskbar();
}

void TBackupForm1::TrayIcon1DblClick(Sender) { Window.showNormal(); }

void TBackupForm1::balloonNotice(const std::string& text) {
    TrayIcon1.showBalloon(kBalloonTitle, text, platform::MessageIcon::Information, kBalloonTimeoutMs);
}

void TBackupForm1::ForarBackupAgora1Click(Sender) {}

void TBackupForm1::FinalizarBackupVitrano1Click(Sender) {
    Application.requestTermination();
    throw platform::SilentAbort();
}

} // namespace vitrano::app
