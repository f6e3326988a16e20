/*
 * Builds the main window from the desktop's pieces and the components the factory makes, and
 * routes every desktop event through handleEvent. Member order matters: components_ is made from
 * *this before presenter_, parts_ and control_, which take references into it. Every timer tick
 * asks the control to check whether a run is due. The tray menu either forces a run or ends the
 * agent. Ending works by requesting termination and throwing a silent abort, which handleEvent
 * swallows.
 */
#include "app/Backup.h"

#include "platform/Failure.h"

#include <exception>
#include <utility>

namespace vitrano::app {

TBackupForm1::TBackupForm1(platform::Desktop& desktop, const ComponentFactory& makeComponents,
                           std::function<int()> queryOsMajorVersion)
    : Window(desktop.window()), Timer1(desktop.timer()), TrayIcon1(desktop.trayIcon()),
      StatusBar1(desktop.statusLine()), Gauge1(desktop.gauge()), MessageBoxes(desktop.messageBoxes()),
      Application(desktop.eventLoop()), queryOsMajorVersion_(std::move(queryOsMajorVersion)),
      components_(makeComponents(*this)),
      presenter_(desktop, {*this, *components_.clock, components_.log, components_.lastResultFile,
                           ForcedBackup, [this] { return components_.Table1->nextBackupDateText(); },
                           components_.testSwitchesSet ? kTestModeTitle : kApplicationTitle}),
      parts_{presenter_,
             Application,
             Timer1,
             *components_.internet,
             *components_.clock,
             *components_.Table1,
             *components_.ZipMaster1,
             *components_.Zeos_FB_CRM,
             *components_.IdFTP1},
      control_(parts_) {
    Window.setCaption(kApplicationTitle);
    // Each desktop callback is wrapped in handleEvent, so no exception from a handler reaches the
    // event loop.
    Window.onShow = [this] { handleEvent([this] { FormShow(this); }); };
    Window.onMinimize = [this] { handleEvent([this] { ApplicationEvents1Minimize(this); }); };

    Gauge1.setMaxValue(100);
    Gauge1.setProgress(0);

    TrayIcon1.onDoubleClick = [this] { handleEvent([this] { TrayIcon1DblClick(this); }); };
    presenter_.forceBackupItem(TrayIcon1.addMenuItem(
        kForceBackupCaption, [this] { handleEvent([this] { ForarBackupAgora1Click(this); }); }));
    TrayIcon1.addMenuItem(kExitCaption,
                          [this] { handleEvent([this] { FinalizarBackupVitrano1Click(this); }); });
    TrayIcon1.setVisible(true);
    // Windows ending the session, or an installer replacing the program, ends the agent as the
    // exit command does, but the process may be ended as soon as this handler returns: a run under
    // way gives up its connections and temporary files here, is recorded as cut (the next start
    // shows the failure notice), then stops at its next event point. Nothing unfinished counts as done.
    Application.onSessionEnd = [this] {
        handleEvent([this] {
            // The run is abandoned before the presenter hears of the session's end, and the exit
            // handler comes last because it throws.
            control_.abandonRun();
            presenter_.sessionEnding();
            FinalizarBackupVitrano1Click(this);
        });
    };

    Timer1.setInterval(kTimerIntervalMs);
    Timer1.onTimer = [this] { handleEvent([this] { Timer1Timer(this); }); };
    // Enabled only after onTimer is set, so no tick can arrive without a handler.
    Timer1.setEnabled(true);
}

void TBackupForm1::handleEvent(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const platform::SilentAbort&) {
    } catch (const std::exception& failure) {
        // Any other standard exception is turned into a Failure and shown by the presenter; the
        // handler's remaining work is skipped.
        presenter_.failed(platform::asFailure(failure));
    }
}

void TBackupForm1::FormCreate(Sender) {
    // Without a query function the presenter is told 0 as the major version.
    presenter_.windowCreated(queryOsMajorVersion_ ? queryOsMajorVersion_() : 0);
}

void TBackupForm1::FormShow(Sender) {
    // Every showing of the window resets the forced-run flag to "N".
    ForcedBackup = "N";
    Gauge1.setProgress(0);
    StatusBar1.setText(kShowingStatus);
    // Pending messages are handled so that the status text and the gauge repaint before the
    // handler returns.
    Application.processMessages();
}

void TBackupForm1::ApplicationEvents1Minimize(Sender) {
    presenter_.toTray();
}

void TBackupForm1::TrayIcon1DblClick(Sender) {
    Window.showNormal();
}

void TBackupForm1::balloonNotice(const std::string& text) {
    TrayIcon1.showBalloon(kBalloonTitle, text, platform::MessageIcon::Information, kBalloonTimeoutMs);
}

void TBackupForm1::Timer1Timer(Sender) {
    control_.check();
}

void TBackupForm1::ForarBackupAgora1Click(Sender) {
    control_.forceRun();
}

void TBackupForm1::FinalizarBackupVitrano1Click(Sender) {
    Application.requestTermination();
    // Unwinds the caller, such as the session-end handler, so nothing after this call runs;
    // handleEvent catches it.
    throw platform::SilentAbort();
}

} // namespace vitrano::app
