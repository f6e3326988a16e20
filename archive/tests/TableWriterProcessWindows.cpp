/*
 * Starts the writer with CreateProcessW from a single quoted command line and keeps the process
 * handle in process_. waitForExit blocks on that handle and closes it afterwards.
 */
#include "archive/tests/TableWriterProcess.h"
#include "platform/FileSystem.h"

#include <windows.h>
#include <stdexcept>

namespace vitrano::testing {

void TableWriterProcess::start(const std::string& program, const std::vector<std::string>& arguments) {
    // Each part goes in double quotes, so a path with spaces stays a single argument.
    std::wstring command = L"\"" + platform::fsPath(program).wstring() + L"\"";
    for (const std::string& argument : arguments)
        command += L" \"" + platform::fsPath(argument).wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        throw std::runtime_error("cannot start " + program + ": error " + std::to_string(GetLastError()));
    // Only the process handle is needed for the wait, so the thread handle is closed at once.
    CloseHandle(process.hThread);
    process_ = reinterpret_cast<std::intptr_t>(process.hProcess);
}

bool TableWriterProcess::waitForExit() {
    const HANDLE process = reinterpret_cast<HANDLE>(process_);
    // The code starts at 1, so a failed wait or exit-code query cannot report success.
    DWORD code = 1;
    const bool ended =
        WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return ended && code == 0;
}

} // namespace vitrano::testing
