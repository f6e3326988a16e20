#pragma once

#include <windows.h>
#include <string>

namespace vitrano::platform::win32 {

// An installer reaches an agent of its own session by its window, but not the agents of other
// users' sessions, nor any from a deployment tool's session 0. It renames the running program
// aside, puts the new one in its place and sets a machine-wide event. Each agent whose program
// file is no longer the one at its path then ends as at the session's end and starts the program
// now there, in its own session; the agents that already run that program carry on. The
// uninstaller does the same, with no program left to start.
class ProgramReplacement {
public:
    // Watches on a thread of its own, which posts message to window once this program has been
    // replaced. Without the event (the system refused it) nothing is watched.
    void watch(HWND window, UINT message);
    // Starts the program now at this program's path; nothing when there is none.
    void startReplacement() const;

private:
    std::wstring path_; // this program's file, as it was started
};

// The event's name, set by the installer: "Global\BackupVitrano.ProgramReplaced".
extern const wchar_t kProgramReplacedEvent[];

} // namespace vitrano::platform::win32
