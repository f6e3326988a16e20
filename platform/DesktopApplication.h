#pragma once

#include "platform/Desktop.h"
#include "platform/SingleInstance.h"

#include <functional>
#include <memory>
#include <string>

namespace vitrano::platform {

// The program's session on the desktop: the window system's application object, the
// single-instance guard, the desktop pieces of the one main window, and the event loop's run.
// One implementation per desktop (Qt Widgets on Linux, Win32 on Windows), chosen by the build.
class DesktopApplication {
public:
    virtual ~DesktopApplication() = default;

    virtual SingleInstance& singleInstance() = 0;
    // The main window's pieces, made on first use (after the single-instance guard).
    virtual Desktop& desktop() = 0;
    // Runs action once, as soon as the event loop runs.
    virtual void whenRunning(std::function<void()> action) = 0;
    // Runs the event loop until termination is requested; returns the process's exit code.
    virtual int run() = 0;
};

// The application titled title (the main window's caption and the tray icon's tooltip).
std::unique_ptr<DesktopApplication> makeDesktopApplication(int& argc, char** argv, const std::string& title);

} // namespace vitrano::platform
