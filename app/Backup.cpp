#include "app/Backup.h"

#include "app/WindowRules.h"
#include "platform/Failure.h"
#include "platform/ScopeExit.h"

#include <exception>
#include <optional>
#include <utility>

namespace vitrano::app {
namespace {

// Clean-up after a failure has been shown: secondary failures have nothing left to add.
void ignoringFailures(const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception&) {
    }
}

} // namespace

TBackupForm1::TBackupForm1(platform::Desktop& desktop, const ComponentFactory& makeComponents,
                           std::function<int()> queryOsMajorVersion)
    : Window(desktop.window()), Timer1(desktop.timer()), TrayIcon1(desktop.trayIcon()),
      StatusBar1(desktop.statusLine()), Gauge1(desktop.gauge()), MessageBoxes(desktop.messageBoxes()),
      Application(desktop.eventLoop()), queryOsMajorVersion_(std::move(queryOsMajorVersion)),
      components_(makeComponents(*this)), parts_{StatusBar1,
                                                 *this,
                                                 Application,
                                                 Timer1,
                                                 *components_.internet,
                                                 *components_.clock,
                                                 *components_.Table1,
                                                 *components_.ZipMaster1,
                                                 *components_.Zeos_FB_CRM,
                                                 *components_.IdFTP1,
                                                 [this] { applyCompactHeight(); },
                                                 [this](const schedule::RunSummary& summary) {
                                                     runEnded(summary);
                                                 },
                                                 components_.log},
      run_(parts_), scheduler_(
                        parts_, [this] { ApplicationEvents1Minimize(this); },
                        [this] {
                            ExecutaBackup(this);
                            return lastRunOutcome_;
                        }) {
    Window.setCaption(kApplicationTitle);
    Window.onShow = [this] { handleEvent([this] { FormShow(this); }); };
    Window.onMinimize = [this] { handleEvent([this] { ApplicationEvents1Minimize(this); }); };

    Gauge1.setMaxValue(100);
    Gauge1.setProgress(0);

    lastResult_ =
        components_.lastResultFile.empty() ? std::nullopt : loadLastResult(components_.lastResultFile);
    lastFailed_ = lastResult_ && !lastResult_->sent;
    showLastResult();
    TrayIcon1.onDoubleClick = [this] { handleEvent([this] { TrayIcon1DblClick(this); }); };
    forceBackupItem_ = TrayIcon1.addMenuItem(
        kForceBackupCaption, [this] { handleEvent([this] { ForarBackupAgora1Click(this); }); });
    TrayIcon1.addMenuItem(kExitCaption,
                          [this] { handleEvent([this] { FinalizarBackupVitrano1Click(this); }); });
    TrayIcon1.setVisible(true);
    // Windows ending the session, or an installer replacing the program, ends the agent as the
    // exit command does: a run stops at its next event point and nothing unfinished counts as done.
    Application.onSessionEnd = [this] { handleEvent([this] { FinalizarBackupVitrano1Click(this); }); };

    Timer1.setInterval(kTimerIntervalMs);
    Timer1.onTimer = [this] { Timer1Timer(this); };
    Timer1.setEnabled(true);
}

void TBackupForm1::handleEvent(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const platform::SilentAbort&) {
    } catch (const std::exception& failure) {
        showFailure(failure.what());
    }
}

void TBackupForm1::log(const std::string& kind, const std::string& text) const {
    if (components_.log)
        components_.log(kind, text);
}

void TBackupForm1::showFailure(const std::string& message) {
    const std::string text = platform::failureDisplayText(message);
    const auto now = components_.clock->now();
    const FailureBoxes::Minutes minute{std::int64_t{now.date.julianDay()} * 24 * 60 + now.msecsOfDay / 60000};
    if (const std::optional<std::string> line = failureLog_.line(text, minute))
        log("failure", *line);
    lastFailed_ = true;
    TrayIcon1.setLook(platform::TrayLook::Failed);
    if (!failureBoxes_.shouldOpen(text, minute))
        return;
    failureBoxes_.opened(text, minute);
    MessageBoxes.showMessageBox(text, platform::MessageIcon::Error);
    failureBoxes_.closed();
}

std::optional<std::string> TBackupForm1::whileBusy(const std::function<void()>& handler, bool forcedRun) {
    busy_ = true;
    bool completed = false;
    std::optional<std::string> failure;
    try {
        handler();
        completed = true;
    } catch (const platform::SilentAbort&) {
    } catch (const std::exception& raised) {
        failure = raised.what();
    }
    // Put back first: the failure box may wait for hours on an unattended computer, and the
    // connections and the table must not stay open meanwhile.
    if (!completed)
        recoverAfterFailure(forcedRun);
    busy_ = false;
    return failure;
}

void TBackupForm1::recoverAfterFailure(bool forcedRun) {
    ignoringFailures([this] { components_.Table1->close(); });
    ignoringFailures([this] { components_.Zeos_FB_CRM->close(); });
    ignoringFailures([this] {
        if (components_.IdFTP1->connected())
            components_.IdFTP1->quit();
    });
    applyCompactHeight();
    if (forcedRun)
        ForcedBackup = "N";
    Timer1.setEnabled(true);
}

void TBackupForm1::applyCompactHeight() {
    if (const auto height = compactHeight(osMajorVersion_))
        Window.setOuterHeight(*height);
}

void TBackupForm1::FormCreate(Sender) {
    osMajorVersion_ = queryOsMajorVersion_ ? queryOsMajorVersion_() : 0;
    applyCompactHeight();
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

void TBackupForm1::TrayIcon1DblClick(Sender) {
    Window.showNormal();
}

void TBackupForm1::balloonNotice(const std::string& text) {
    TrayIcon1.showBalloon(kBalloonTitle, text, platform::MessageIcon::Information, kBalloonTimeoutMs);
}

void TBackupForm1::Timer1Timer(Sender) {
    if (busy_)
        return;
    const std::optional<std::string> failure = whileBusy([this] { scheduler_.tick(); }, false);
    // A forced run chosen during the check or its pause comes right after it.
    if (std::exchange(forcedRunPending_, false))
        runForcedBackup();
    showFailureAfter(failure);
}

void TBackupForm1::showFailureAfter(const std::optional<std::string>& failure) {
    const std::optional<std::string> archiveFailure = std::exchange(archiveFailure_, std::nullopt);
    if (failure)
        showFailure(*failure);
    else if (archiveFailure)
        showFailure(*archiveFailure);
}

void TBackupForm1::ExecutaBackup(Sender) {
    running_ = true;
    TrayIcon1.setMenuItemEnabled(forceBackupItem_, false);
    TrayIcon1.setLook(platform::TrayLook::Running);
    const platform::ScopeExit restore([this] {
        running_ = false;
        TrayIcon1.setMenuItemEnabled(forceBackupItem_, true);
        TrayIcon1.setLook(lastFailed_ ? platform::TrayLook::Failed : platform::TrayLook::Idle);
    });
    lastRunOutcome_ = schedule::RunOutcome::Failed;
    lastRunOutcome_ = run_.execute(ForcedBackup);
}

void TBackupForm1::ForarBackupAgora1Click(Sender) {
    if (running_) // one run at a time: a forced run never nests in another
        return;
    if (busy_) {
        forcedRunPending_ = true;
        return;
    }
    runForcedBackup();
}

void TBackupForm1::runForcedBackup() {
    scheduler_.resetBackoff();
    const std::optional<std::string> failure = whileBusy(
        [this] {
            ForcedBackup = "S";
            components_.Table1->open();
            ExecutaBackup(this);
            components_.Table1->close();
        },
        true);
    showFailureAfter(failure);
}

void TBackupForm1::runEnded(const schedule::RunSummary& summary) {
    log("run", schedule::summaryLine(summary));
    lastFailed_ = !summary.sent;
    archiveFailure_ = summary.archiveFailure;
    if (summary.sent) {
        failureBoxes_.succeeded();
        failureLog_.succeeded();
    }
    lastResult_ = LastResult{minuteText(components_.clock->now()), summary.sent};
    if (!components_.lastResultFile.empty())
        saveLastResult(components_.lastResultFile, *lastResult_);
    showLastResult();
}

void TBackupForm1::showLastResult() {
    TrayIcon1.setToolTip(toolTip(kApplicationTitle, lastResult_));
    TrayIcon1.setLook(lastFailed_ ? platform::TrayLook::Failed : platform::TrayLook::Idle);
}

void TBackupForm1::FinalizarBackupVitrano1Click(Sender) {
    Application.requestTermination();
    throw platform::SilentAbort();
}

} // namespace vitrano::app
