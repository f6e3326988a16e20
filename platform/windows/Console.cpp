#include "platform/Console.h"

#include <windows.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <utility>

namespace vitrano::platform {
namespace {

std::atomic<bool> interruptionNoted{false};
UINT previousOutputCodePage = 0; // none while the console keeps its own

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
    previousOutputCodePage = GetConsoleOutputCP();
    if (previousOutputCodePage == 0 || previousOutputCodePage == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) {
        previousOutputCodePage = 0;
        return;
    }
    std::atexit(restoreConsoleCodePage);
}

// The console is shared with the prompt the program was run from, which reads the next program's
// output in its own code page again.
void restoreConsoleCodePage() {
    if (previousOutputCodePage == 0)
        return;
    std::cout.flush();
    std::fflush(nullptr);
    SetConsoleOutputCP(std::exchange(previousOutputCodePage, 0));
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
