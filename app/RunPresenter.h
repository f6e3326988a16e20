#pragma once

#include "app/FailureBoxes.h"
#include "app/LastResult.h"
#include "app/RepeatedFailureLog.h"
#include "archive/ArchiveStages.h"
#include "platform/DateTime.h"
#include "platform/Desktop.h"
#include "schedule/RunEvents.h"

#include <functional>
#include <optional>
#include <string>

namespace vitrano::app {

inline constexpr char kApplicationTitle[] = "Backup Vitrano";
inline constexpr char kCheckingStatus[] = "Verificando status do backup...";
inline constexpr char kNoConnectionStatus[] = "Sem conexão com a internet. Aguardando nova tentativa...";
inline constexpr char kStartingBalloon[] = "Iniciando backup Sistema Vitrano";
inline constexpr char kConnectingStatus[] = "Conectando com dir. FTP do hosting...";
inline constexpr char kFinishingStatus[] = "Finalizando backup...";

// "Próximo backup em dd/MM/yyyy às 16h".
std::string nextBackupStatus(const std::string& dateText);
// "Compactando tabelas *.ADT...", ..., "Limpando pasta temporária...", "Compactando arquivos XML do CFe...".
std::string archiveStepStatus(archive::ArchiveStep step);

// Everything the shop sees of the checks and the runs, and the log that support staff read: status
// texts, balloon notices, message boxes and how often they open, the window's height, the tray
// icon's look, tooltip and menu, the last result kept across restarts.
class RunPresenter final : public schedule::RunEvents {
public:
    using Log = std::function<void(const std::string& kind, const std::string& text)>;

    // notices: the window's balloon notices. forcedBackup: the window's "S"/"N" flag of a forced
    // run under way. lastResultFile: where the last run's result is kept across restarts; none: not
    // kept.
    RunPresenter(platform::Desktop& desktop, platform::Notices& notices, const platform::Clock& clock,
                 Log log, std::string lastResultFile, std::string& forcedBackup);

    // The window was created on this major version of the operating system: the compact height
    // follows it.
    void windowCreated(int osMajorVersion);
    // The tray menu's forced-run item, disabled while a run is under way.
    void forceBackupItem(int index) { forceBackupItem_ = index; }
    void hideToTray();
    // The archive builder began a step.
    void archiveStep(archive::ArchiveStep step);
    // Logs a failure unless it is a repeat logged lately, shows the failed look, and opens a box
    // when no box is open and the same text was not shown lately.
    void showFailure(const std::string& message);

    void checking() override;
    void offline() override;
    void nextBackup(const std::string& dateText, std::optional<std::int32_t> retryAtMsecs) override;
    void toTray() override { hideToTray(); }
    void runUnderWay(bool underWay) override;
    void forcedRunBegan() override { forcedBackup_ = "S"; }
    void forcedRunDone() override { forcedBackup_ = "N"; }
    void backupBegan() override { notices_.balloonNotice(kStartingBalloon); }
    void connecting() override;
    void notUploaded() override;
    void finishing() override;
    void runEnded(const schedule::RunResult& result) override;
    void recovered() override { applyCompactHeight(); }
    void failed(const std::string& message) override { showFailure(message); }
    void note(const std::string& kind, const std::string& text) override;

private:
    void applyCompactHeight();
    void showLastResult();

    platform::Desktop& desktop_;
    platform::Notices& notices_;
    const platform::Clock& clock_;
    Log log_;
    std::string lastResultFile_;
    std::string& forcedBackup_;
    int osMajorVersion_ = 0;
    int forceBackupItem_ = -1;
    bool lastFailed_ = false; // the failed look stays until a run succeeds
    std::optional<LastResult> lastResult_;
    FailureBoxes failureBoxes_;
    RepeatedFailureLog failureLog_;
};

} // namespace vitrano::app
