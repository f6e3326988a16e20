/*
 * Turns the scheduler's run events into what the shop sees: each callback sets the status line,
 * the tray icon's look, tooltip or menu item, a balloon through the notices, or a message box. The
 * last result is loaded from lastResultFile in the constructor, rewritten at runEnded and at
 * sessionEnding, and shown in the tooltip. Failures pass through two throttles keyed by minute,
 * failureLog_ for log lines and failureBoxes_ for boxes; a successful run resets both.
 */
#include "app/RunPresenter.h"

#include "app/WindowRules.h"
#include "platform/Failure.h"

#include <utility>

namespace vitrano::app {

std::string nextBackupStatus(const std::string& dateText) {
    return "Próximo backup em " + dateText + " às 16h";
}

std::string archiveStepStatus(archive::ArchiveStep step) {
    switch (step) {
    case archive::ArchiveStep::TablesAdt:
        return "Compactando tabelas *.ADT...";
    case archive::ArchiveStep::TablesAdi:
        return "Compactando tabelas *.ADI...";
    case archive::ArchiveStep::TablesAdm:
        return "Compactando tabelas *.ADM...";
    case archive::ArchiveStep::Cleanup:
        return "Limpando pasta temporária...";
    case archive::ArchiveStep::Receipts:
        return "Compactando arquivos XML do CFe...";
    }
    return {};
}

RunPresenter::RunPresenter(platform::Desktop& desktop, Sources sources)
    : desktop_(desktop), sources_(std::move(sources)), gauge_(desktop.gauge()) {
    // When no file is named, nothing is loaded and the tooltip carries the title alone. A loaded
    // result that was not sent starts the agent in the failed look.
    lastResult_ = sources_.lastResultFile.empty() ? std::nullopt : loadLastResult(sources_.lastResultFile);
    lastFailed_ = lastResult_ && !lastResult_->sent;
    showLastResult();
}

void RunPresenter::windowCreated(int osMajorVersion) {
    osMajorVersion_ = osMajorVersion;
    applyCompactHeight();
    // The cut notice needs the window, so it waits for this call. Only a new run's result
    // overwrites the saved one, so every start shows the notice again until then.
    if (lastResult_ && lastResult_->cut)
        sources_.notices.balloonNotice(kFailureBalloon);
}

void RunPresenter::sessionEnding() {
    // Records at most one cut per run. Nothing happens when no run is under way or the cut is
    // already recorded.
    if (!runUnderWay_ || cutBySessionEnd_)
        return;
    cutBySessionEnd_ = true;
    lastFailed_ = true;
    // Saved at once, as not sent and cut, because the process may be ended before runEnded comes.
    lastResult_ = LastResult{minuteText(sources_.clock.now()), false, true};
    note("run", "cut at " + lastResult_->when +
                    " by the agent's end (the session's end, or an upgrade): the backup did not go out");
    if (!sources_.lastResultFile.empty())
        saveLastResult(sources_.lastResultFile, *lastResult_);
}

void RunPresenter::applyCompactHeight() {
    if (const auto height = compactHeight(osMajorVersion_))
        desktop_.window().setOuterHeight(*height);
}

void RunPresenter::toTray() {
    desktop_.window().hide();
    desktop_.trayIcon().setVisible(true);
    desktop_.trayIcon().withdrawBalloon();
    desktop_.window().keepOffTaskbar();
}

void RunPresenter::failed(const platform::Failure& failure) {
    const FailureText text = failureText(failure);
    std::optional<std::string> box;
    if (opensMessageBox(failure.kind()))
        box = platform::failureDisplayText(
            messageBoxText(text, retryAtMsecs_ ? platform::hourMinuteText(*retryAtMsecs_) : std::string()));
    // The same failure at the next attempt is no news, whatever time the box names.
    showFailure(platform::failureDisplayText(failure.what()), box, messageBoxText(text));
}

void RunPresenter::showFailure(const std::string& logText, const std::optional<std::string>& boxText,
                               const std::string& sameFailure) {
    const auto now = sources_.clock.now();
    // Whole minutes on a running count: at 16:00:05, msecsOfDay 57,605,000 / 60,000 gives 960,
    // added to the Julian day times 1,440. Both throttles compare these counts.
    const FailureBoxes::Minutes minute{std::int64_t{now.date.julianDay()} * 24 * 60 + now.msecsOfDay / 60000};
    if (const std::optional<std::string> line = failureLog_.line(logText, minute))
        note("failure", *line);
    // The failed look is set even when a repeat's log line is held back.
    lastFailed_ = true;
    desktop_.trayIcon().setLook(platform::TrayLook::Failed);
    if (!boxText || !failureBoxes_.shouldOpen(sameFailure, minute))
        return;
    // Marked open before the modal call, which may wait for hours while the checks go on. A
    // failure reported meanwhile finds a box open and opens no other.
    failureBoxes_.opened(sameFailure, minute);
    desktop_.messageBoxes().showMessageBox(*boxText, platform::MessageIcon::Error);
    failureBoxes_.closed();
}

void RunPresenter::archiveStep(archive::ArchiveStep step) {
    desktop_.statusLine().setText(archiveStepStatus(step));
}

void RunPresenter::checking() {
    // A new check forgets the earlier retry time; only a later nextBackup call sets it again.
    retryAtMsecs_.reset();
    desktop_.statusLine().setText(kCheckingStatus);
}

void RunPresenter::offline() {
    desktop_.statusLine().setText(kNoConnectionStatus);
}

void RunPresenter::nextBackup(const std::string& dateText, std::optional<std::int32_t> retryAtMsecs) {
    std::string status = nextBackupStatus(dateText);
    // Stored also when empty, which clears a retry time left from before.
    retryAtMsecs_ = retryAtMsecs;
    if (retryAtMsecs)
        status += " - nova tentativa às " + platform::hourMinuteText(*retryAtMsecs);
    desktop_.statusLine().setText(status);
}

void RunPresenter::runUnderWay(bool underWay) {
    runUnderWay_ = underWay;
    if (underWay) {
        retryAtMsecs_.reset();
        failureNoticeShown_ = false;
        desktop_.window().holdSessionEnd(kRunHoldsSessionEnd);
    } else {
        desktop_.window().releaseSessionEnd();
    }
    // The forced-run item can't be chosen during a run and is enabled again when the run is over.
    desktop_.trayIcon().setMenuItemEnabled(forceBackupItem_, !underWay);
    desktop_.trayIcon().setLook(underWay      ? platform::TrayLook::Running
                                : lastFailed_ ? platform::TrayLook::Failed
                                              : platform::TrayLook::Idle);
}

void RunPresenter::connecting() {
    desktop_.statusLine().setText(kConnectingStatus);
}

void RunPresenter::backupBegan() {
    sources_.notices.balloonNotice(kStartingBalloon);
}

void RunPresenter::notUploaded() {
    // Set before the notice, so runEnded doesn't show it a second time when it sees a failure.
    failureNoticeShown_ = true;
    sources_.notices.balloonNotice(kFailureBalloon);
    desktop_.statusLine().setText(kRetryStatus);
}

void RunPresenter::finishing() {
    applyCompactHeight();
    desktop_.statusLine().setText(kFinishingStatus);
}

void RunPresenter::runEnded(const schedule::RunResult& result) {
    note("run", schedule::summaryLine(result));
    // Every failed backup shows the failure notice, also one that a failure ended before the upload.
    if (result.failure && !failureNoticeShown_)
        notUploaded();
    // Sent with a failure: the day's earlier archive went, but not the shop's current data.
    const bool succeeded = result.sent() && !result.failure;
    lastFailed_ = !succeeded;
    if (succeeded) {
        failureBoxes_.succeeded();
        failureLog_.succeeded();
    }
    // Kept as cut only when sessionEnding marked this run and the result says the agent's end
    // stopped it.
    lastResult_ = LastResult{minuteText(sources_.clock.now()), succeeded,
                             cutBySessionEnd_ && result.endedByTheAgentsEnd};
    if (!sources_.lastResultFile.empty())
        saveLastResult(sources_.lastResultFile, *lastResult_);
    showLastResult();
}

void RunPresenter::showLastResult() {
    desktop_.trayIcon().setToolTip(toolTip(sources_.title, lastResult_));
    desktop_.trayIcon().setLook(lastFailed_ ? platform::TrayLook::Failed : platform::TrayLook::Idle);
}

void RunPresenter::note(const std::string& kind, const std::string& text) {
    if (sources_.log)
        sources_.log(kind, text);
}

void RunPresenter::sending() {
    desktop_.statusLine().setText(kUploadingStatus);
}

void RunPresenter::transferEnded(ftp::TransferEnding ending) {
    switch (ending) {
    case ftp::TransferEnding::Sent:
        sources_.notices.balloonNotice(kSuccessBalloon);
        desktop_.statusLine().setText(
            nextBackupStatus(sources_.nextBackupDateText ? sources_.nextBackupDateText() : std::string()));
        return;
    // A partial upload counts as a failure here: it gets the failure notice and the retry status,
    // not the success balloon.
    case ftp::TransferEnding::SentIncomplete: // what could be read went out, but it is no complete backup
    case ftp::TransferEnding::Failed:
        notUploaded();
        return;
    }
}

} // namespace vitrano::app
