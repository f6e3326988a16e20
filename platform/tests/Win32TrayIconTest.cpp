// The tray icon against a notification area that answers as each test says: Explorer at logon,
// whose NIM_ADD runs out of time although it added the icon; one that is not there yet; the clicks
// of version 4 and of a shell that took no version.
#include "platform/win32/Win32Desktop.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <utility>
#include <vector>

using vitrano::platform::TrayLook;
using vitrano::platform::win32::Win32Desktop;
using vitrano::platform::win32::Win32TrayIcon;

namespace {

// Records each request as "add", "modify tip", "version 4", ...; the requests named in `failing`
// fail once each.
struct NotificationArea {
    std::vector<std::string> calls;
    std::vector<UINT> flags; // each request's
    std::multiset<DWORD> failing;

    BOOL answer(DWORD message, const NOTIFYICONDATAW& data) {
        std::string call = message == NIM_ADD          ? "add"
                           : message == NIM_MODIFY     ? "modify"
                           : message == NIM_DELETE     ? "delete"
                           : message == NIM_SETVERSION ? "version " + std::to_string(data.uVersion)
                                                       : "other";
        if (message == NIM_MODIFY && data.uFlags == (NIF_TIP | NIF_SHOWTIP))
            call += " tip";
        if (message == NIM_MODIFY && data.uFlags == NIF_ICON)
            call += " icon";
        calls.push_back(call);
        flags.push_back(data.uFlags);
        if (const auto fails = failing.find(message); fails != failing.end()) {
            failing.erase(fails);
            return FALSE;
        }
        return TRUE;
    }
};

class TrayIcon : public ::testing::Test {
protected:
    TrayIcon() {
        tray().notify = [this](DWORD message, NOTIFYICONDATAW* data) { return area.answer(message, *data); };
    }
    Win32TrayIcon& tray() { return static_cast<Win32TrayIcon&>(desktop.trayIcon()); }
    std::vector<std::string> calls() { return std::exchange(area.calls, {}); }
    void click(WPARAM wParam, LPARAM lParam) {
        SendMessageW(desktop.windowHandle(), Win32TrayIcon::kCallbackMessage, wParam, lParam);
    }

    NotificationArea area; // outlives the desktop, which takes the icon away
    Win32Desktop desktop{"Backup Vitrano"};
};

} // namespace

TEST_F(TrayIcon, AnAddThatRanOutOfTimeButAddedTheIconCountsAsAdded) {
    area.failing = {NIM_ADD};
    tray().setVisible(true);
    EXPECT_EQ(calls(), (std::vector<std::string>{"add", "modify", "version 4"}));

    tray().retryAdding();
    EXPECT_TRUE(calls().empty()) << "no retry: the icon is there";
    tray().setToolTip("Backup Vitrano\nÚltimo backup: 12/12/2026 16:03 - enviado");
    tray().setLook(TrayLook::Running);
    tray().setVisible(false);
    EXPECT_EQ(calls(), (std::vector<std::string>{"modify tip", "modify icon", "delete"}));
}

// Version 4 hides the standard tooltip (the last result, the test mode's title) unless asked for it.
TEST_F(TrayIcon, AsksForTheTooltipWithTheIconAndWithEachNewTip) {
    tray().setVisible(true);
    tray().setToolTip("Backup Vitrano\nÚltimo backup: 12/12/2026 16:03 - falhou");
    EXPECT_EQ(calls(), (std::vector<std::string>{"add", "version 4", "modify tip"}));
    EXPECT_EQ(area.flags[0], static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP));
    EXPECT_EQ(area.flags[2], static_cast<UINT>(NIF_TIP | NIF_SHOWTIP));
}

TEST_F(TrayIcon, WithoutTheNotificationAreaTheIconIsAddedAtALaterRetry) {
    area.failing = {NIM_ADD, NIM_MODIFY};
    tray().setVisible(true);
    EXPECT_EQ(calls(), (std::vector<std::string>{"add", "modify"}));
    tray().setLook(TrayLook::Failed);
    EXPECT_TRUE(calls().empty()) << "nothing to change yet";

    tray().retryAdding();
    EXPECT_EQ(calls(), (std::vector<std::string>{"add", "version 4"}));
    tray().retryAdding();
    tray().setToolTip("Backup Vitrano");
    EXPECT_EQ(calls(), (std::vector<std::string>{"modify tip"}));
}

TEST_F(TrayIcon, ADoubleClickShowsTheWindowInVersionFourAndWithoutIt) {
    int doubleClicks = 0;
    tray().onDoubleClick = [&doubleClicks] { ++doubleClicks; };
    tray().setVisible(true);
    const WPARAM at = MAKEWPARAM(640, 1010);

    click(at, MAKELPARAM(NIN_SELECT, Win32TrayIcon::kIconId)); // the first click of the two
    click(at, MAKELPARAM(WM_LBUTTONDBLCLK, Win32TrayIcon::kIconId));
    click(at, MAKELPARAM(WM_LBUTTONDBLCLK, Win32TrayIcon::kIconId + 1)); // not our icon
    EXPECT_EQ(doubleClicks, 1);

    tray().setVisible(false);
    area.failing = {NIM_SETVERSION}; // a shell that knows no version 4
    tray().setVisible(true);
    click(Win32TrayIcon::kIconId, WM_LBUTTONDBLCLK);
    EXPECT_EQ(doubleClicks, 2);
}
