#include "platform/Process.h"

#include <windows.h>
#include <cstdio>
#include <cstdlib>

namespace vitrano::platform {

// TerminateProcess, not ExitProcess: ExitProcess would stop the other threads wherever they are,
// locks held, and then run the libraries' detach handlers, which may wait on those locks.
void endProcessAtOnce(int exitCode) {
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exitCode));
    std::_Exit(exitCode); // not reached: TerminateProcess on the process itself does not return
}

// No failure is worth telling: without it the agent starts again at the next logon, as it always did.
void restartWhenEndedBySystem() {
    RegisterApplicationRestart(L"", RESTART_NO_REBOOT);
}

} // namespace vitrano::platform
