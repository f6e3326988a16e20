// What the shop reads for the events the runs tell: the texts stand as the point of sale's users
// know them.
#include "app/RunPresenter.h"

#include "tests/support/FakeClock.h"
#include "tests/support/RecordingDesktop.h"

#include <gtest/gtest.h>

#include <functional>

using vitrano::archive::ArchiveStep;
using vitrano::testing::RecordingDesktop;

namespace {

// Members are initialised in declaration order, so desktop, clock and forcedBackup must stay above
// presenter, which is built from them. The logger and two other fields are left empty.
struct Presenter : ::testing::Test {
    RecordingDesktop desktop;
    vitrano::testing::FakeClock clock;
    std::string forcedBackup;
    vitrano::app::RunPresenter presenter{desktop, {desktop.notices(), clock, {}, {}, forcedBackup, {}}};
};

} // namespace

// Each archive step gives one status line, in the order the steps are told.
TEST_F(Presenter, ShowsEachArchiveStepOnTheStatusLine) {
    for (const ArchiveStep step : {ArchiveStep::TablesAdt, ArchiveStep::TablesAdi, ArchiveStep::TablesAdm,
                                   ArchiveStep::Cleanup, ArchiveStep::Receipts})
        presenter.archiveStep(step);
    EXPECT_EQ(desktop.statuses(),
              (std::vector<std::string>{"Compactando tabelas *.ADT...", "Compactando tabelas *.ADI...",
                                        "Compactando tabelas *.ADM...", "Limpando pasta temporária...",
                                        "Compactando arquivos XML do CFe..."}));
}

// Without a retry, only the date and "às 16h" show. A retry time adds " - nova tentativa às
// HH:MM". An empty date leaves a double space. The retry of 24h05 is shown as "00:05".
TEST_F(Presenter, ShowsTheNextDateWithTheNextAttemptWhileAFailedRunHoldsItBack) {
    presenter.nextBackup("10/12/2026", std::nullopt);
    presenter.nextBackup("10/12/2026", vitrano::platform::LocalDateTime::msecs(16, 31, 0));
    presenter.nextBackup("", std::nullopt);
    presenter.nextBackup("10/12/2026", vitrano::platform::LocalDateTime::msecs(24, 5, 0)); // past midnight
    EXPECT_EQ(desktop.statuses(),
              (std::vector<std::string>{"Próximo backup em 10/12/2026 às 16h",
                                        "Próximo backup em 10/12/2026 às 16h - nova tentativa às 16:31",
                                        "Próximo backup em  às 16h",
                                        "Próximo backup em 10/12/2026 às 16h - nova tentativa às 00:05"}));
}

// Each event of the checks and the runs, and what the shop sees of it.
TEST_F(Presenter, ShowsEachEventOfTheChecksAndTheRuns) {
    using Event = std::function<void(vitrano::app::RunPresenter&)>;
    // This balloon and the retry status are expected together for an incomplete or failed transfer
    // and for a run that was not uploaded.
    const std::string failureBalloon = "balloon: Ocorreu uma falha no backup. Será feito outra tentativa em instantes.";
    const std::string retryStatus = "status: Aguardando nova tentativa...";
    // Each case names the event, the call that tells it, and the desktop log entries it must
    // leave, in order.
    const struct {
        const char* event;
        Event tell;
        std::vector<std::string> shown;
    } cases[] = {
        {"checking", [](auto& p) { p.checking(); }, {"status: Verificando status do backup..."}},
        {"offline", [](auto& p) { p.offline(); },
         {"status: Sem conexão com a internet. Aguardando nova tentativa..."}},
        {"to tray", [](auto& p) { p.toTray(); }, {"hide", "withdraw balloon"}},
        {"run under way", [](auto& p) { p.runUnderWay(true); },
         {"hold session end: Backup do Sistema Vitrano em andamento."}},
        {"run over", [](auto& p) { p.runUnderWay(false); }, {"release session end"}},
        {"backup began", [](auto& p) { p.backupBegan(); }, {"balloon: Iniciando backup Sistema Vitrano"}},
        {"connecting", [](auto& p) { p.connecting(); }, {"status: Conectando com dir. FTP do hosting..."}},
        {"upload connected", [](auto& p) { p.uploadConnected(); }, {"height: 220"}},
        {"sending", [](auto& p) { p.sending(); }, {"status: Subindo backup para o hosting..."}},
        {"transfer: sent", [](auto& p) { p.transferEnded(vitrano::ftp::TransferEnding::Sent); },
         {"balloon: Backup Sistema Vitrano realizado com sucesso", "status: Próximo backup em 11/12/2026 às 16h"}},
        {"transfer: incomplete", [](auto& p) { p.transferEnded(vitrano::ftp::TransferEnding::SentIncomplete); },
         {failureBalloon, retryStatus}},
        {"transfer: failed", [](auto& p) { p.transferEnded(vitrano::ftp::TransferEnding::Failed); },
         {failureBalloon, retryStatus}},
        {"not uploaded", [](auto& p) { p.notUploaded(); }, {failureBalloon, retryStatus}},
        {"finishing", [](auto& p) { p.finishing(); }, {"height: 55", "status: Finalizando backup..."}},
        {"recovered", [](auto& p) { p.recovered(); }, {"height: 55"}},
    };
    // A second presenter whose next-date function returns "11/12/2026", the date the successful
    // transfer shows as the next backup.
    std::string forced;
    vitrano::app::RunPresenter shown{
        desktop, {desktop.notices(), clock, {}, {}, forced, [] { return std::string("11/12/2026"); }}};
    // Done once before the cases; the expected window heights are 220 after the upload connects
    // and 55 when finishing or recovered.
    shown.windowCreated(6);
    shown.forceBackupItem(desktop.tray_.addMenuItem("Forçar Backup Agora", [] {}));
    for (const auto& c : cases) {
        // Clearing the log keeps each case to its own entries, but the presenter's state carries
        // from one case to the next in this order.
        desktop.log.clear();
        c.tell(shown);
        EXPECT_EQ(desktop.log, c.shown) << c.event;
    }
}

// Every failed run shows the failure notice once: the run's own (a failed transfer), or else, at its
// end, one for a failure that ended it before the upload (the CRM out of reach, a full disk).
TEST_F(Presenter, EveryFailedRunShowsTheFailureNoticeOnce) {
    presenter.forceBackupItem(desktop.tray_.addMenuItem("Forçar Backup Agora", [] {}));
    // A run that failed on the CRM before any upload, so no transfer told the failure notice.
    vitrano::schedule::RunResult failed;
    failed.outcome = vitrano::schedule::RunOutcome::Failed;
    failed.failure = vitrano::platform::Failure(vitrano::platform::FailureKind::Crm, "Zeos_FB_CRM: unreachable");
    // A failed run ended by the agent's end, with no failure set.
    vitrano::schedule::RunResult ended;
    ended.outcome = vitrano::schedule::RunOutcome::Failed;
    ended.endedByTheAgentsEnd = true;

    // Wraps a run between runUnderWay(true) and runUnderWay(false) after clearing the log, and
    // returns only the balloons shown.
    const auto balloonsOf = [&](const std::function<void()>& run) {
        desktop.log.clear();
        presenter.runUnderWay(true);
        run();
        presenter.runUnderWay(false);
        return desktop.balloons();
    };
    const std::vector<std::string> notice = {"Ocorreu uma falha no backup. Será feito outra tentativa em instantes."};
    EXPECT_EQ(balloonsOf([&] { presenter.runEnded(failed); }), notice) << "ended before the upload";
    // The failed transfer shows the notice itself, so runEnded must not show it a second time.
    EXPECT_EQ(balloonsOf([&] {
                  presenter.transferEnded(vitrano::ftp::TransferEnding::Failed);
                  presenter.runEnded(failed);
              }),
              notice)
        << "told by the transfer already";
    // A run ended by the agent's end shows no failure balloon at all.
    EXPECT_TRUE(balloonsOf([&] { presenter.runEnded(ended); }).empty()) << "the agent's end is no failure to tell";
}
