// The session's end (or an installer's, which ends the agent the same way) reaches the window as
// soon as it exists, possibly before the agent set its handler; while a run holds it, Windows'
// question whether it may end is answered with no.
#include "platform/win32/Win32Desktop.h"

#include <gtest/gtest.h>

using vitrano::platform::win32::Win32Desktop;

TEST(Win32SessionEnd, EndsTheLoopAlsoBeforeTheAgentSetItsHandler) {
    Win32Desktop desktop{"Backup Vitrano"};
    SendMessageW(desktop.windowHandle(), WM_ENDSESSION, FALSE, 0);
    EXPECT_FALSE(desktop.eventLoop().terminationRequested()) << "a session end that was called off";
    SendMessageW(desktop.windowHandle(), WM_ENDSESSION, TRUE, 0);
    EXPECT_TRUE(desktop.eventLoop().terminationRequested());
}

TEST(Win32SessionEnd, IsRefusedWhileARunHoldsIt) {
    Win32Desktop desktop{"Backup Vitrano"};
    EXPECT_EQ(SendMessageW(desktop.windowHandle(), WM_QUERYENDSESSION, 0, 0), TRUE);
    desktop.window().holdSessionEnd("Backup do Sistema Vitrano em andamento.");
    EXPECT_EQ(SendMessageW(desktop.windowHandle(), WM_QUERYENDSESSION, 0, 0), FALSE)
        << "Windows shows the reason";
    EXPECT_EQ(SendMessageW(desktop.windowHandle(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), FALSE);
    desktop.window().releaseSessionEnd();
    EXPECT_EQ(SendMessageW(desktop.windowHandle(), WM_QUERYENDSESSION, 0, 0), TRUE);
    EXPECT_FALSE(desktop.eventLoop().terminationRequested()) << "only asked";
}

TEST(Win32SessionEnd, GoesToTheAgentsHandlerOnceSet) {
    Win32Desktop desktop{"Backup Vitrano"};
    int ends = 0;
    desktop.eventLoop().onSessionEnd = [&ends] { ++ends; };
    SendMessageW(desktop.windowHandle(), WM_ENDSESSION, TRUE, 0);
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(desktop.eventLoop().terminationRequested()) << "the agent's handler decides";
}
