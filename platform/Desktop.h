#pragma once

#include "platform/EventLoop.h"
#include "platform/Timer.h"

#include <cstdint>
#include <functional>
#include <string>

// The desktop pieces the agent drives: its one window with the status line and the gauge,
// the tray icon with its balloon and menu, the timer, message boxes and the event loop.
// One implementation over Qt Widgets (platform/qt), one over Win32 (platform/win32); tests use
// recording fakes.
// Handlers set here are called from the event loop; they must not let exceptions escape.
namespace vitrano::platform {

enum class MessageIcon { Information, Warning, Error };

// The main window as designed: its client area (the run's compact heights are outer heights),
// the status line along its bottom and the margin around the gauge above it.
constexpr int kDesignedClientWidth = 544;
constexpr int kDesignedClientHeight = 211;
constexpr int kStatusBarHeight = 19;
constexpr int kGaugeMargin = 3;

// How the tray icon looks: at rest, while a backup runs, and after a backup failed (until one
// succeeds).
enum class TrayLook { Idle, Running, Failed };

// The status line: one text across the window's width, the one most recently set.
class StatusLine {
public:
    virtual ~StatusLine() = default;
    virtual void setText(const std::string& text) = 0;
    virtual std::string text() const = 0;
};

// A horizontal progress gauge showing its percentage. The minimum is 0; a position outside
// 0..maximum is clamped, and lowering the maximum below the position lowers the position.
class Gauge {
public:
    virtual ~Gauge() = default;
    virtual void setMaxValue(std::int32_t maximum) = 0;
    virtual std::int32_t maxValue() const = 0;
    virtual void setProgress(std::int32_t position) = 0;
    virtual std::int32_t progress() const = 0;
};

// Modal message boxes captioned with the application title, with an OK button.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual void showMessageBox(const std::string& text, MessageIcon icon) = 0;
};

// Balloon notice(text): a balloon on the tray icon with the agent's title and the
// information icon.
class Notices {
public:
    virtual ~Notices() = default;
    virtual void balloonNotice(const std::string& text) = 0;
};

class MainWindow {
public:
    virtual ~MainWindow() = default;
    virtual void setCaption(const std::string& caption) = 0;
    virtual std::string caption() const = 0;
    // Shows the window in its normal state and brings it to the front. When it was hidden,
    // onShow runs first.
    virtual void showNormal() = 0;
    virtual void hide() = 0;
    virtual bool isVisible() const = 0;
    // Outer height in pixels, frame included; the width never changes.
    virtual void setOuterHeight(int pixels) = 0;
    virtual int outerHeight() const = 0;
    // Keeps the agent off the taskbar and the window switcher.
    virtual void keepOffTaskbar() = 0;
    // While a backup runs: the session's end is held with this reason, which Windows shows on the
    // screen listing what keeps the session from ending (the session still ends when the user goes
    // on, and the run is then given up). Released once the run is over; holding again replaces the
    // reason. The Qt desktop has no such screen and does neither.
    virtual void holdSessionEnd(const std::string& reason) = 0;
    virtual void releaseSessionEnd() = 0;

    std::function<void()> onShow;     // the window went from hidden to shown
    std::function<void()> onMinimize; // the window system minimised the application
};

class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    // Cut to the notification area's 127 characters; a line break starts a second line.
    virtual void setToolTip(const std::string& text) = 0;
    virtual void setLook(TrayLook look) = 0;
    virtual void setVisible(bool visible) = 0;
    virtual bool isVisible() const = 0;
    virtual void showBalloon(const std::string& title, const std::string& text, MessageIcon icon,
                             int timeoutMs) = 0;
    // Takes any balloon off the screen.
    virtual void withdrawBalloon() = 0;
    // Menu items, in the order added; returns the item's index.
    virtual int addMenuItem(const std::string& caption, std::function<void()> handler) = 0;
    virtual void setMenuItemEnabled(int index, bool enabled) = 0;

    std::function<void()> onDoubleClick;
};

// Everything the main window owns on the desktop, created with it and destroyed with it.
class Desktop {
public:
    virtual ~Desktop() = default;
    virtual MainWindow& window() = 0;
    virtual StatusLine& statusLine() = 0;
    virtual Gauge& gauge() = 0;
    virtual TrayIcon& trayIcon() = 0;
    virtual Timer& timer() = 0;
    virtual MessageBoxes& messageBoxes() = 0;
    virtual EventLoop& eventLoop() = 0;
};

} // namespace vitrano::platform
