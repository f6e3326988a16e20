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
    lastResult_ = sources_.lastResultFile.empty() ? std::nullopt : loadLastResult(sources_.lastResultFile);
    lastFailed_ = lastResult_ && !lastResult_->sent;
    showLastResult();
}

void RunPresenter::windowCreated(int osMajorVersion) {
    osMajorVersion_ = osMajorVersion;
    applyCompactHeight();
}

void RunPresenter::applyCompactHeight() {
    if (const auto height = compactHeight(osMajorVersion_))
        desktop_.window().setOuterHeight(*height);
}

void RunPresenter::hideToTray() {
    desktop_.window().hide();
    desktop_.trayIcon().setVisible(true);
    desktop_.trayIcon().withdrawBalloon();
    desktop_.window().keepOffTaskbar();
}

void RunPresenter::showFailure(const std::string& message) {
    const std::string text = platform::failureDisplayText(message);
    const auto now = sources_.clock.now();
    const FailureBoxes::Minutes minute{std::int64_t{now.date.julianDay()} * 24 * 60 + now.msecsOfDay / 60000};
    if (const std::optional<std::string> line = failureLog_.line(text, minute))
        note("failure", *line);
    lastFailed_ = true;
    desktop_.trayIcon().setLook(platform::TrayLook::Failed);
    if (!failureBoxes_.shouldOpen(text, minute))
        return;
    failureBoxes_.opened(text, minute);
    desktop_.messageBoxes().showMessageBox(text, platform::MessageIcon::Error);
    failureBoxes_.closed();
}

void RunPresenter::archiveStep(archive::ArchiveStep step) {
    desktop_.statusLine().setText(archiveStepStatus(step));
}

void RunPresenter::checking() {
    desktop_.statusLine().setText(kCheckingStatus);
}

void RunPresenter::offline() {
    desktop_.statusLine().setText(kNoConnectionStatus);
}

void RunPresenter::nextBackup(const std::string& dateText, std::optional<std::int32_t> retryAtMsecs) {
    std::string status = nextBackupStatus(dateText);
    if (retryAtMsecs)
        status += " - nova tentativa às " + platform::hourMinuteText(*retryAtMsecs);
    desktop_.statusLine().setText(status);
}

void RunPresenter::runUnderWay(bool underWay) {
    if (underWay)
        desktop_.window().holdSessionEnd(kRunHoldsSessionEnd);
    else
        desktop_.window().releaseSessionEnd();
    desktop_.trayIcon().setMenuItemEnabled(forceBackupItem_, !underWay);
    desktop_.trayIcon().setLook(underWay      ? platform::TrayLook::Running
                                : lastFailed_ ? platform::TrayLook::Failed
                                              : platform::TrayLook::Idle);
}

void RunPresenter::connecting() {
    desktop_.statusLine().setText(kConnectingStatus);
}

void RunPresenter::notUploaded() {
    sources_.notices.balloonNotice(kFailureBalloon);
    desktop_.statusLine().setText(kRetryStatus);
}

void RunPresenter::finishing() {
    applyCompactHeight();
    desktop_.statusLine().setText(kFinishingStatus);
}

void RunPresenter::runEnded(const schedule::RunResult& result) {
    note("run", schedule::summaryLine(result));
    lastFailed_ = !result.sent();
    if (result.sent()) {
        failureBoxes_.succeeded();
        failureLog_.succeeded();
    }
    lastResult_ = LastResult{minuteText(sources_.clock.now()), result.sent()};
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
    case ftp::TransferEnding::SentIncomplete: // what could be read went out, but it is no complete backup
    case ftp::TransferEnding::Failed:
        notUploaded();
        return;
    }
}

} // namespace vitrano::app
