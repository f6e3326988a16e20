#pragma once

#include "app/FailureBoxes.h"
#include "app/FailureText.h"
#include "app/LastResult.h"
#include "app/RepeatedFailureLog.h"
#include "app/UploadGauge.h"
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
inline constexpr char kUploadingStatus[] = "Subindo backup para o hosting...";
inline constexpr char kSuccessBalloon[] = "Backup Sistema Vitrano realizado com sucesso";
// What a backup that did not reach the hosting shows: the notice, then the status line.
inline constexpr char kFailureBalloon[] =
    "Ocorreu uma falha no backup. Será feito outra tentativa em instantes.";
inline constexpr char kRetryStatus[] = "Aguardando nova tentativa...";
// What Windows shows on its screen of what keeps the session from ending, while a backup runs.
inline constexpr char kRunHoldsSessionEnd[] = "Backup do Sistema Vitrano em andamento.";
// The window's outer height while the archive goes out, the gauge in view.
inline constexpr int kUploadHeight = 220;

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

    // The window's pieces and where the presenter finds what it shows.
    struct Sources {
        platform::Notices& notices; // the window's balloon notices
        const platform::Clock& clock;
        Log log;
        std::string lastResultFile; // where the last run's result is kept across restarts; none: not kept
        std::string& forcedBackup;  // the window's "S"/"N" flag of a forced run under way
        // The store record's next backup date as text, shown once an upload succeeded.
        std::function<std::string()> nextBackupDateText;
        std::string title = kApplicationTitle; // the tooltip's first line
    };

    RunPresenter(platform::Desktop& desktop, Sources sources);

    // The window was created on this major version of the operating system: the compact height
    // follows it. A run the session's end cut is told now, with the failure notice.
    void windowCreated(int osMajorVersion);
    // The session is ending, the user having chosen to end it although a run held it (or an
    // installer replaced the program): a run under way is recorded as cut at once, for the process
    // may be ended any moment now.
    void sessionEnding();
    // The tray menu's forced-run item, disabled while a run is under way.
    void forceBackupItem(int index) { forceBackupItem_ = index; }
    // The archive builder began a step.
    void archiveStep(archive::ArchiveStep step);

    void checking() override;
    void offline() override;
    void nextBackup(const std::string& dateText, std::optional<std::int32_t> retryAtMsecs) override;
    // Also the window's minimise: hidden, the balloon withdrawn, off the taskbar.
    void toTray() override;
    void runUnderWay(bool underWay) override;
    void forcedRunBegan() override { sources_.forcedBackup = "S"; }
    void forcedRunDone() override { sources_.forcedBackup = "N"; }
    void backupBegan() override;
    void connecting() override;
    void notUploaded() override;
    void finishing() override;
    void runEnded(const schedule::RunResult& result) override;
    void recovered() override { applyCompactHeight(); }
    // Logs the failure unless it is a repeat logged lately, shows the failed look, and opens a box
    // in Portuguese (FailureText) when its kind calls for one, no box is open and the same failure
    // was not shown lately.
    void failed(const platform::Failure& failure) override;
    void note(const std::string& kind, const std::string& text) override;

    void uploadConnected() override { desktop_.window().setOuterHeight(kUploadHeight); }
    void sending() override;
    void bytesToSend(std::int64_t total) override { gauge_.begin(total); }
    void bytesSent(std::int64_t sent) override { gauge_.show(sent); }
    void transferEnded(ftp::TransferEnding ending) override;

private:
    void applyCompactHeight();
    void showFailure(const std::string& logText, const std::optional<std::string>& boxText,
                     const std::string& sameFailure);
    void showLastResult();

    platform::Desktop& desktop_;
    Sources sources_;
    UploadGauge gauge_;
    int osMajorVersion_ = 0;
    int forceBackupItem_ = -1;
    bool lastFailed_ = false; // the failed look stays until a run succeeds
    bool failureNoticeShown_ = false; // in the run under way
    bool runUnderWay_ = false;
    bool cutBySessionEnd_ = false;
    // The next automatic attempt after a failed run, as the check that follows it tells.
    std::optional<std::int32_t> retryAtMsecs_;
    std::optional<LastResult> lastResult_;
    FailureBoxes failureBoxes_;
    RepeatedFailureLog failureLog_;
};

} // namespace vitrano::app
