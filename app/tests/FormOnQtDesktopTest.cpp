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

TEST(DefaultFailureDisplay, ShowsTheErrorIconTheTitleAndTheFullStop) {
    QtDesktop desktop;
    vitrano::testing::RecordingDesktop log;
    vitrano::app::TBackupForm1 form(
        desktop, [&log](auto&) { return vitrano::testing::fakeComponents(log); }, [] { return 6; });
    const SeenBox seen = closeNextMessageBox(
        [&] { form.handleEvent([] { throw platform::Failure("Table1: Field 'CNPJ' not found"); }); });
    EXPECT_EQ(seen.title, "Backup Vitrano");
    EXPECT_EQ(seen.text, "Table1: Field 'CNPJ' not found.");
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
}

TEST(TrayMenu, HoldsTheTwoCommandsInOrder) {
    QtDesktop desktop;
    vitrano::testing::RecordingDesktop log;
    vitrano::app::TBackupForm1 form(
        desktop, [&log](auto&) { return vitrano::testing::fakeComponents(log); }, [] { return 6; });
    const auto actions = desktop.tray().PopupMenu1.actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), "Forçar Backup Agora");
    EXPECT_EQ(actions[1]->text(), "Finalizar Backup Vitrano");
    EXPECT_EQ(desktop.tray().TrayIcon1.toolTip(), "Backup Vitrano");
}

} // namespace
