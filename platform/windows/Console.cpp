#include "platform/Console.h"

#include <windows.h>
#include <atomic>

namespace vitrano::platform {
namespace {

std::atomic<bool> interruptionNoted{false};

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI noteInterruption(DWORD event) {
    interruptionNoted = true;
    // After a close, logoff or shutdown event returns, the system ends the process: the program gets
    // a moment to remove what it had begun.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        Sleep(3000);
    return TRUE;
}

} // namespace

void useUtf8Console() {
    SetConsoleOutputCP(CP_UTF8);
}

bool errorOutputIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

void noteInterruptions() {
    SetConsoleCtrlHandler(noteInterruption, TRUE);
}

bool interrupted() {
    return interruptionNoted;
}

} // namespace vitrano::platform
