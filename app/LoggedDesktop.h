/*
 * Wraps a platform::Desktop so that the status line, the tray icon and the message boxes write
 * what they show to the log before passing each call on. The window, gauge, timer and event loop
 * come straight from the wrapped desktop. Each of the three wrappers keeps references to the
 * wrapped part and to the log_ member, and the parts handed out are members of this object, so it
 * must outlive every reference it returns.
 */
#pragma once

#include "platform/Desktop.h"

#include <functional>
#include <string>

namespace vitrano::app {

// A desktop that also writes down what the agent shows: status texts (when they change), balloon
// notices, tooltips and message boxes, through log(kind, text). Everything else is the desktop's own.
class LoggedDesktop final : public platform::Desktop {
public:
    using Log = std::function<void(const std::string& kind, const std::string& text)>;

    LoggedDesktop(platform::Desktop& desktop, Log log);

    platform::MainWindow& window() override { return desktop_.window(); }
    platform::StatusLine& statusLine() override { return status_; }
    platform::Gauge& gauge() override { return desktop_.gauge(); }
    platform::TrayIcon& trayIcon() override { return tray_; }
    platform::Timer& timer() override { return desktop_.timer(); }
    platform::MessageBoxes& messageBoxes() override { return boxes_; }
    platform::EventLoop& eventLoop() override { return desktop_.eventLoop(); }

private:
    struct Status final : platform::StatusLine {
        Status(platform::StatusLine& line, const Log& log) : line(line), log(log) {}
        void setText(const std::string& text) override;
        std::string text() const override { return line.text(); }
        platform::StatusLine& line;
        // Refers to the outer log_, which is declared before status_, tray_ and boxes_, so it is
        // built before they bind to it.
        const Log& log;
    };
    struct Tray final : platform::TrayIcon {
        Tray(platform::TrayIcon& tray, const Log& log);
        void setToolTip(const std::string& text) override;
        // Calls with nothing to show are forwarded without a log line.
        void setLook(platform::TrayLook look) override { tray.setLook(look); }
        void setVisible(bool visible) override { tray.setVisible(visible); }
        bool isVisible() const override { return tray.isVisible(); }
        void showBalloon(const std::string& title, const std::string& text, platform::MessageIcon icon,
                         int timeoutMs) override;
        void withdrawBalloon() override { tray.withdrawBalloon(); }
        int addMenuItem(const std::string& caption, std::function<void()> handler) override {
            return tray.addMenuItem(caption, std::move(handler));
        }
        void setMenuItemEnabled(int index, bool enabled) override { tray.setMenuItemEnabled(index, enabled); }
        platform::TrayIcon& tray;
        const Log& log;
    };
    struct Boxes final : platform::MessageBoxes {
        Boxes(platform::MessageBoxes& boxes, const Log& log) : boxes(boxes), log(log) {}
        void showMessageBox(const std::string& text, platform::MessageIcon icon) override;
        platform::MessageBoxes& boxes;
        const Log& log;
    };

    // Not owned: the wrapped desktop must stay alive as long as this wrapper.
    platform::Desktop& desktop_;
    Log log_;
    Status status_;
    Tray tray_;
    Boxes boxes_;
};

} // namespace vitrano::app
