/*
 * Each wrapper logs a kind and a text through the shared log, then passes the call on unchanged to
 * the wrapped part.
 */
#include "app/LoggedDesktop.h"

namespace vitrano::app {

LoggedDesktop::LoggedDesktop(platform::Desktop& desktop, Log log)
    : desktop_(desktop), log_(std::move(log)), status_(desktop.statusLine(), log_),
      tray_(desktop.trayIcon(), log_), boxes_(desktop.messageBoxes(), log_) {}

void LoggedDesktop::Status::setText(const std::string& text) {
    // Compared before the inner line is set, so only a change is logged.
    if (text != line.text())
        log("status", text);
    line.setText(text);
}

LoggedDesktop::Tray::Tray(platform::TrayIcon& tray, const Log& log) : tray(tray), log(log) {
    // The inner tray's double-click is routed to this wrapper's own handler, which is read at
    // click time, so a handler set later still runs.
    tray.onDoubleClick = [this] {
        if (onDoubleClick)
            onDoubleClick();
    };
}

void LoggedDesktop::Tray::setToolTip(const std::string& text) {
    // Only the logged copy is flattened, so each tooltip stays one log line.
    std::string oneLine = text;
    for (char& c : oneLine)
        if (c == '\n')
            c = '|';
    log("tooltip", oneLine);
    tray.setToolTip(text);
}

void LoggedDesktop::Tray::showBalloon(const std::string& title, const std::string& text,
                                      platform::MessageIcon icon, int timeoutMs) {
    log("balloon", text);
    tray.showBalloon(title, text, icon, timeoutMs);
}

void LoggedDesktop::Boxes::showMessageBox(const std::string& text, platform::MessageIcon icon) {
    log("message box", text);
    boxes.showMessageBox(text, icon);
}

} // namespace vitrano::app
