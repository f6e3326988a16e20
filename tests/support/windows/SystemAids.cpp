/*
 * Windows versions of the test aids. A program runs through CreateProcessW with both of its output
 * streams sent into one pipe, and the caller reads that pipe until the child exits. Threads are
 * counted from a Toolhelp snapshot. ScannerHold opens a file without delete sharing and closes it
 * on a thread after a timeout, or earlier when the hold is destroyed. The FIFO, shell, sparse and
 * small-disk aids report that they cannot help, so their tests skip.
 */
#include "tests/support/SystemAids.h"

#include "platform/windows/WideText.h"

#include <windows.h>
#include <tlhelp32.h>

namespace vitrano::testing {

bool makeFifo(const std::filesystem::path&) {
    return false;
}

std::optional<std::string> shellOutput(const std::string&) {
    return std::nullopt;
}

ProgramRun runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    // Quoted as the C runtime splits a command line; the tests' arguments hold no quotes.
    std::wstring commandLine = L"\"" + program.wstring() + L"\"";
    for (const std::string& argument : arguments)
        commandLine += L" \"" + platform::windows::wide(argument) + L"\"";
    // The pipe handles are inheritable so that the child can receive the write end as its stdout
    // and stderr.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ProgramRun run;
    if (!CreatePipe(&readEnd, &writeEnd, &inherited, 0))
        return run;
    // The read end is kept out of the child. Otherwise the child would hold a writer open, and
    // ReadFile would never see the pipe end.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = startup.hStdError = writeEnd;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    // If the process does not start, exitCode stays -1 and output stays empty.
    const bool started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
    CloseHandle(writeEnd); // the child holds its own; the reads end when it exits
    if (started) {
        char buffer[4096];
        DWORD got = 0;
        // Reading stops when ReadFile fails, which happens once every write end is closed after
        // the child exits, or when a read returns 0 bytes.
        while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0)
            run.output.append(buffer, got);
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD exitCode = 0;
        GetExitCodeProcess(process.hProcess, &exitCode);
        run.exitCode = static_cast<int>(exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(readEnd);
    return run;
}

bool isSparse(const std::filesystem::path&) {
    return false;
}

std::size_t threadCount() {
    std::size_t count = 0;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 thread{};
    thread.dwSize = sizeof thread;
    for (BOOL more = Thread32First(snapshot, &thread); more; more = Thread32Next(snapshot, &thread))
        count += thread.th32OwnerProcessID == GetCurrentProcessId();
    CloseHandle(snapshot);
    return count;
}

// Nothing is mounted here, so mounted() is false.
SmallDisk::SmallDisk(const std::filesystem::path& folder, const std::string&) : folder_(folder) {}

SmallDisk::~SmallDisk() = default;

ScannerHold::ScannerHold(const std::filesystem::path& file, std::chrono::milliseconds letGoAfter) {
    // No FILE_SHARE_DELETE is given, so deleting or renaming the file fails while it is held, but
    // other readers and writers still succeed.
    const HANDLE handle =
        CreateFileW(file.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return;
    handle_ = handle;
    // The event is manual-reset and starts unsignalled; the destructor's SetEvent ends the wait
    // early.
    wakeUp_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The thread copies the handle and event, waits up to letGoAfter or until the event is set,
    // and then closes the file handle itself.
    letGo_ = std::thread([handle, wakeUp = wakeUp_, letGoAfter] {
        WaitForSingleObject(wakeUp, static_cast<DWORD>(letGoAfter.count()));
        CloseHandle(handle);
    });
}

ScannerHold::~ScannerHold() {
    if (!held())
        return;
    // The thread is woken and joined before the event is closed, because it is still waiting on
    // that event.
    SetEvent(wakeUp_);
    letGo_.join();
    CloseHandle(wakeUp_);
}

} // namespace vitrano::testing
