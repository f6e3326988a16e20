// The window's handlers on the Qt desktop: what they open and show there.
#include "app/Backup.h"
#include "app/tests/FakeComponents.h"
#include "platform/Failure.h"
#include "platform/qt/QtDesktop.h"
#include "platform/tests/ClosingMessageBoxes.h"

#include <gtest/gtest.h>

namespace platform = vitrano::platform;
using platform::qt::QtDesktop;
using vitrano::testing::closeNextMessageBox;
using vitrano::testing::SeenBox;

namespace {

// A StoreTable failure thrown inside handleEvent reaches the default failure display.
// closeNextMessageBox shuts the box that opens and returns its title, text and icon. The text is
// the Portuguese sentence, a blank line, then the details, closed by a full stop.
TEST(DefaultFailureDisplay, ShowsTheErrorIconTheTitleAndTheFullStop) {
    QtDesktop desktop;
    vitrano::testing::RecordingDesktop log;
    // The factory hands back the fakes, which note into log, so the real Qt desktop is the only
    // live part.
    vitrano::app::TBackupForm1 form(
        desktop, [&log](auto&) { return vitrano::testing::fakeComponents(log); }, [] { return 6; });
    const SeenBox seen = closeNextMessageBox(
        [&] {
            form.handleEvent([] {
                throw platform::Failure(platform::FailureKind::StoreTable, "Table1: Field 'CNPJ' not found",
                                        {.component = "Table1", .ownWords = "Field 'CNPJ' not found"});
            });
        });
    EXPECT_EQ(seen.title, "Backup Vitrano");
    EXPECT_EQ(seen.text, "Não foi possível usar a tabela da loja (CadLojas.adt). Confira se o sistema Vitrano está "
                         "instalado e se a pasta de dados está acessível.\n\nTable1: Field 'CNPJ' not found.");
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
}

// The tray menu's two actions already exist once the form is built, so no event is needed before
// reading them.
TEST(TrayMenu, HoldsTheTwoCommandsInOrder) {
    QtDesktop desktop;
    vitrano::testing::RecordingDesktop log;
    vitrano::app::TBackupForm1 form(
        desktop, [&log](auto&) { return vitrano::testing::fakeComponents(log); }, [] { return 6; });
    const auto actions = desktop.tray().menu_.actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), "Forçar Backup Agora");
    EXPECT_EQ(actions[1]->text(), "Finalizar Backup Vitrano");
    EXPECT_EQ(desktop.tray().icon_.toolTip(), "Backup Vitrano");
}

} // namespace
