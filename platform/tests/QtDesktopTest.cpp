/*
 * Exercises QtDesktop's Qt parts under the QApplication set up by the tests' main. It covers the
 * gauge and the progress bar text it drives, and the main window's show handler and compact
 * height. It also covers message boxes captioned with the application name and the event loop's
 * abort once termination is requested.
 */
#include "platform/qt/QtDesktop.h"

#include "platform/Failure.h"
#include "platform/tests/ClosingMessageBoxes.h"

#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

namespace platform = vitrano::platform;
using platform::qt::QtDesktop;
using vitrano::testing::closeNextMessageBox;
using vitrano::testing::SeenBox;

TEST(QtGauge, ClampsAndLowersItsPositionAndShowsThePercentage) {
    QtDesktop desktop;
    auto& gauge = desktop.gauge();
    auto* bar = desktop.mainWindow().progressBar;
    gauge.setMaxValue(1000);
    gauge.setProgress(500);
    EXPECT_EQ(bar->text(), "50%");
    // Lowering the maximum below the position pulls the position down to 200, so the bar reads
    // 100%.
    gauge.setMaxValue(200);
    EXPECT_EQ(gauge.progress(), 200);
    EXPECT_EQ(bar->text(), "100%");
    gauge.setProgress(-5);
    EXPECT_EQ(gauge.progress(), 0);
    gauge.setProgress(5000);
    EXPECT_EQ(gauge.progress(), 200);
    // With a zero maximum the bar reads 0%.
    gauge.setMaxValue(0);
    EXPECT_EQ(bar->text(), "0%");
}

TEST(QtMainWindow, RunsItsShowHandlerOnlyWhenItWasHidden) {
    QtDesktop desktop;
    auto& window = desktop.window();
    int shows = 0;
    window.onShow = [&] { ++shows; };
    // A second showNormal on a visible window must not run onShow again. Only a show after hide
    // does.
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
    // setOuterHeight must give back the same outerHeight, whether shrinking or growing, and leave
    // the width alone.
    window.setOuterHeight(55);
    EXPECT_EQ(window.outerHeight(), 55);
    EXPECT_EQ(window.width(), width);
    window.setOuterHeight(220);
    EXPECT_EQ(window.outerHeight(), 220);
}

TEST(QtMessageBoxes, AreModalBoxesCaptionedWithTheApplicationTitle) {
    QtDesktop desktop;
    // closeNextMessageBox polls for the modal box, records it and presses Ok, so the modal
    // showMessageBox call returns.
    const SeenBox seen = closeNextMessageBox([&] {
        desktop.messageBoxes().showMessageBox("Arquivo não encontrado.", platform::MessageIcon::Warning);
    });
    // The caption is the application name set in QtTestMain.
    EXPECT_EQ(seen.title, "Backup Vitrano");
    EXPECT_EQ(seen.text, "Arquivo não encontrado.");
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
    EXPECT_EQ(seen.buttons, QMessageBox::Ok);
}

TEST(QtEventLoop, HandlesPendingEventsAndAbortsOnceTerminationIsRequested) {
    QtDesktop desktop;
    auto& loop = desktop.eventLoop();
    bool ran = false;
    // A zero-delay timer queues an event that processMessages must handle before it returns.
    QTimer::singleShot(0, [&] { ran = true; });
    loop.processMessages();
    EXPECT_TRUE(ran);
    loop.requestTermination();
    // After requestTermination, processMessages throws SilentAbort instead of handling events.
    EXPECT_THROW(loop.processMessages(), platform::SilentAbort);
}
