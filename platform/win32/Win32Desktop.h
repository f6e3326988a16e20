#pragma once

#include "platform/Desktop.h"
#include "platform/GaugeRange.h"
#include "platform/win32/ProgramReplacement.h"
#include "platform/win32/WindowDpi.h"

#include <windows.h>
#include <functional>
#include <shellapi.h>
#include <string>
#include <vector>

// The agent's desktop over the Win32 API: one top-level window (class TBackupForm1) that carries
// the gauge and the status line, receives the timer, the tray icon's and the menu's messages, and
// the session's end.
namespace vitrano::platform::win32 {

inline constexpr wchar_t kWindowClass[] = L"TBackupForm1";

class Win32Desktop;

class Win32MainWindow final : public MainWindow {
public:
    explicit Win32MainWindow(Win32Desktop& desktop) : desktop_(desktop) {}

    void setCaption(const std::string& caption) override;
    std::string caption() const override;
    void showNormal() override;
    void hide() override;
    bool isVisible() const override;
    void setOuterHeight(int pixels) override;
    int outerHeight() const override;
    void keepOffTaskbar() override;
    void holdSessionEnd(const std::string& reason) override;
    void releaseSessionEnd() override;

private:
    Win32Desktop& desktop_;
};

class Win32StatusLine final : public StatusLine {
public:
    explicit Win32StatusLine(Win32Desktop& desktop) : desktop_(desktop) {}
    void setText(const std::string& text) override;
    std::string text() const override { return text_; }

private:
    Win32Desktop& desktop_;
    std::string text_;
};

// A bar of black on white with a single border and the percentage inside, drawn by the desktop.
class Win32Gauge final : public Gauge {
public:
    explicit Win32Gauge(Win32Desktop& desktop) : desktop_(desktop) {}
    void setMaxValue(std::int32_t maximum) override;
    std::int32_t maxValue() const override { return range_.maximum(); }
    void setProgress(std::int32_t position) override;
    std::int32_t progress() const override { return range_.position(); }
    const GaugeRange& range() const { return range_; }

private:
    Win32Desktop& desktop_;
    GaugeRange range_;
};

// The notification area's icon, in its version 4 behaviour (the click's position comes with
// each message; a right click or the menu key sends WM_CONTEXTMENU).
class Win32TrayIcon final : public TrayIcon {
public:
    // The message the notification area sends the window for the icon.
    static constexpr UINT kCallbackMessage = WM_APP + 1;
    static constexpr UINT kIconId = 1;
    // How the icon reaches the notification area: Shell_NotifyIconW, unless a test puts a stand-in.
    using Notify = std::function<BOOL(DWORD message, NOTIFYICONDATAW* data)>;

    explicit Win32TrayIcon(Win32Desktop& desktop) : desktop_(desktop) {}
    ~Win32TrayIcon() override;

    void setToolTip(const std::string& text) override;
    void setLook(TrayLook look) override;
    void setVisible(bool visible) override;
    bool isVisible() const override { return visible_; }
    void showBalloon(const std::string& title, const std::string& text, MessageIcon icon,
                     int timeoutMs) override;
    void withdrawBalloon() override;
    int addMenuItem(const std::string& caption, std::function<void()> handler) override;
    void setMenuItemEnabled(int index, bool enabled) override;

    // Called by the window for the icon's messages, the menu's commands and Explorer's restart.
    void onIconMessage(WPARAM wParam, LPARAM lParam);
    void onMenuCommand(UINT command);
    void addAgain();
    void retryAdding();

    Notify notify = Shell_NotifyIconW;

private:
    NOTIFYICONDATAW iconData(UINT flags);
    HICON lookIcon();
    bool add();
    void popUpMenu(POINT at);

    Win32Desktop& desktop_;
    std::wstring toolTip_;
    TrayLook look_ = TrayLook::Idle;
    HICON icons_[3] = {}; // one per look, made when first shown
    bool visible_ = false;
    bool added_ = false;
    bool version4_ = false; // the notification area took NOTIFYICON_VERSION_4 for the icon
    HMENU menu_ = nullptr;
    std::vector<std::function<void()>> handlers_;
};

class Win32Timer final : public Timer {
public:
    explicit Win32Timer(Win32Desktop& desktop) : desktop_(desktop) {}
    void setInterval(int milliseconds) override;
    void setEnabled(bool enabled) override;
    bool enabled() const override { return enabled_; }

private:
    Win32Desktop& desktop_;
    int interval_ = 1000;
    bool enabled_ = false;
};

class Win32MessageBoxes final : public MessageBoxes {
public:
    explicit Win32MessageBoxes(Win32Desktop& desktop) : desktop_(desktop) {}
    void showMessageBox(const std::string& text, MessageIcon icon) override;

private:
    Win32Desktop& desktop_;
};

class Win32EventLoop final : public EventLoop {
public:
    void processMessages() override;
    void requestTermination() override;
    bool terminationRequested() const override { return terminating_; }
    // Takes and dispatches messages until termination is requested.
    int run();

private:
    bool terminating_ = false;
};

// The desktop of one running agent: creates the window at once, hidden.
class Win32Desktop final : public Desktop {
public:
    explicit Win32Desktop(const std::string& title);
    ~Win32Desktop() override;
    Win32Desktop(const Win32Desktop&) = delete;
    Win32Desktop& operator=(const Win32Desktop&) = delete;

    MainWindow& window() override { return window_; }
    StatusLine& statusLine() override { return status_; }
    Gauge& gauge() override { return gauge_; }
    TrayIcon& trayIcon() override { return tray_; }
    Timer& timer() override { return timer_; }
    MessageBoxes& messageBoxes() override { return boxes_; }
    EventLoop& eventLoop() override { return loop_; }

    HWND windowHandle() const { return windowHandle_; }
    HWND statusBar() const { return statusBar_; }
    HWND gaugeHandle() const { return gaugeHandle_; }
    const std::string& title() const { return title_; }
    // The pixels per inch of the window's monitor.
    UINT dpi() const { return dpi_; }
    Win32EventLoop& loop() { return loop_; }

    // A later start of the program asks this one to come forward.
    std::function<void()> onComeForward;
    // A run under way asks Windows to hold the session's end (the window's holdSessionEnd).
    bool sessionEndHeld = false;
    // An installer has put another program in this one's place: once the loop has ended, that
    // program is to be started (startReplacement).
    bool replaced() const { return replaced_; }
    void startReplacement() const { replacement_.startReplacement(); }

    // Runs a handler of the agent's from a window message: nothing may cross the system's frames.
    static void deliver(const std::function<void()>& handler);

private:
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK gaugeProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void endAsSessionEnds();
    void applyDpi(UINT dpi);
    void layOut();
    void paintGauge(HWND gauge);

    std::string title_;
    HWND windowHandle_ = nullptr;
    HWND statusBar_ = nullptr;
    HWND gaugeHandle_ = nullptr;
    HFONT font_ = nullptr;
    UINT dpi_ = kDesignDpi;
    HICON smallIcon_ = nullptr;
    HICON largeIcon_ = nullptr;
    UINT taskbarCreated_ = 0;
    UINT comeForward_ = 0;

    Win32MainWindow window_;
    Win32StatusLine status_;
    Win32Gauge gauge_;
    Win32TrayIcon tray_;
    Win32Timer timer_;
    Win32MessageBoxes boxes_;
    Win32EventLoop loop_;
    ProgramReplacement replacement_;
    bool replaced_ = false;
};

// The message a later start posts to the first instance's window.
UINT comeForwardMessage();

} // namespace vitrano::platform::win32
