// What the shop reads for the events the runs tell: the texts stand as the point of sale's users
// know them.
#include "app/RunPresenter.h"

#include "tests/support/FakeClock.h"
#include "tests/support/RecordingDesktop.h"

#include <gtest/gtest.h>

using vitrano::archive::ArchiveStep;
using vitrano::testing::RecordingDesktop;

namespace {

struct Presenter : ::testing::Test {
    RecordingDesktop desktop;
    vitrano::testing::FakeClock clock;
    std::string forcedBackup;
    vitrano::app::RunPresenter presenter{desktop, {desktop.notices(), clock, {}, {}, forcedBackup, {}}};
};

} // namespace

TEST_F(Presenter, ShowsEachArchiveStepOnTheStatusLine) {
    for (const ArchiveStep step : {ArchiveStep::TablesAdt, ArchiveStep::TablesAdi, ArchiveStep::TablesAdm,
                                   ArchiveStep::Cleanup, ArchiveStep::Receipts})
        presenter.archiveStep(step);
    EXPECT_EQ(desktop.statuses(),
              (std::vector<std::string>{"Compactando tabelas *.ADT...", "Compactando tabelas *.ADI...",
                                        "Compactando tabelas *.ADM...", "Limpando pasta temporária...",
                                        "Compactando arquivos XML do CFe..."}));
}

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
