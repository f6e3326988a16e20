#include "platform/qt/QtDesktop.h"

#include "app/Backup.h"
#include "platform/Failure.h"
#include "tests/support/FakeComponents.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace platform = vitrano::platform;
using platform::qt::QtDesktop;

namespace {

struct SeenBox {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

// Closes the next modal message box as soon as it is up, noting what it showed.
SeenBox closeNextMessageBox(const std::function<void()>& openIt) {
    SeenBox seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seen = {box->windowTitle(), box->text(), box->icon(), box->standardButtons()};
            box->button(QMessageBox::Ok)->click();
        }
    });
    poll.start(10);
    openIt();
    return seen;
}

} // namespace

TEST(QtGauge, ClampsAndLowersItsPositionAndShowsThePercentage) {
    QtDesktop desktop;
    auto& gauge = desktop.gauge();
    auto* bar = desktop.mainWindow().Gauge1;
    gauge.setMaxValue(1000);
    gauge.setProgress(500);
    EXPECT_EQ(bar->text(), "50%");
    gauge.setMaxValue(200);
    EXPECT_EQ(gauge.progress(), 200);
    EXPECT_EQ(bar->text(), "100%");
    gauge.setProgress(-5);
    EXPECT_EQ(gauge.progress(), 0);
    gauge.setProgress(5000);
    EXPECT_EQ(gauge.progress(), 200);
    gauge.setMaxValue(0);
    EXPECT_EQ(bar->text(), "0%");
}

TEST(QtMainWindow, RunsItsShowHandlerOnlyWhenItWasHidden) {
    QtDesktop desktop;
    auto& window = desktop.window();
    int shows = 0;
    window.onShow = [&] { ++shows; };
    window.showNormal();
    window.showNormal();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(shows, 1);
    window.hide();
    EXPECT_FALSE(window.isVisible());
    window.showNormal();
    EXPECT_EQ(shows, 2);
}

TEST(QtMainWindow, TakesTheCompactHeightWithoutChangingItsWidth) {
    QtDesktop desktop;
    auto& window = desktop.mainWindow();
    const int width = window.width();
    window.setOuterHeight(55);
    EXPECT_EQ(window.outerHeight(), 55);
    EXPECT_EQ(window.width(), width);
    window.setOuterHeight(220);
    EXPECT_EQ(window.outerHeight(), 220);
}

TEST(QtMessageBoxes, AreModalBoxesCaptionedWithTheApplicationTitle) {
    QtDesktop desktop;
    const SeenBox seen = closeNextMessageBox([&] {
        desktop.messageBoxes().showMessageBox("Arquivo não encontrado.", platform::MessageIcon::Warning);
    });
    EXPECT_EQ(seen.title, "Backup Vitrano");
    EXPECT_EQ(seen.text, "Arquivo não encontrado.");
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
    EXPECT_EQ(seen.buttons, QMessageBox::Ok);
}

TEST(QtEventLoop, HandlesPendingEventsAndAbortsOnceTerminationIsRequested) {
    QtDesktop desktop;
    auto& loop = desktop.eventLoop();
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    loop.processMessages();
    EXPECT_TRUE(ran);
    loop.requestTermination();
    EXPECT_THROW(loop.processMessages(), platform::SilentAbort);
}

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

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setApplicationName("Backup Vitrano");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
