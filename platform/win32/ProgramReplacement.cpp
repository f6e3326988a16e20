#include "platform/win32/ProgramReplacement.h"

#include "platform/windows/ProgramFile.h"

#include <sddl.h>

namespace vitrano::platform::win32 {

const wchar_t kProgramReplacedEvent[] = L"Global\\BackupVitrano.ProgramReplaced";

namespace {

// Any signed-in user's agent may wait on it (SYNCHRONIZE), only administrators and the system
// may set it: another user must not be able to end everyone's agent.
constexpr wchar_t kEventSecurity[] = L"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x00100000;;;AU)";

struct FileIdentity {
    DWORD volume = 0;
    DWORD high = 0;
    DWORD low = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The file at path now; none when there is none.
bool identify(const std::wstring& path, FileIdentity& identity) {
    const HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileInformationByHandle(file, &information);
    CloseHandle(file);
    identity = {information.dwVolumeSerialNumber, information.nFileIndexHigh, information.nFileIndexLow};
    return known;
}

HANDLE openEvent() {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kEventSecurity, SDDL_REVISION_1, &descriptor,
                                                              nullptr))
        return nullptr;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    // Made by the first agent of the computer; the others open it, with the right to wait only.
    const HANDLE event =
        CreateEventExW(&attributes, kProgramReplacedEvent, CREATE_EVENT_MANUAL_RESET, SYNCHRONIZE);
    LocalFree(descriptor);
    return event;
}

struct Watch {
    HANDLE event;
    std::wstring path;
    FileIdentity program;
    HWND window;
    UINT message;
};

DWORD WINAPI watchForReplacement(void* parameter) {
    const Watch& watch = *static_cast<const Watch*>(parameter);
    for (;;) {
        if (WaitForSingleObject(watch.event, INFINITE) != WAIT_OBJECT_0)
            return 0;
        // The installer clears it once the agents of the program replaced have ended; until then
        // this program's file is looked at every second, as a removal may follow at once.
        do {
            FileIdentity now;
            if (!identify(watch.path, now) || !(now == watch.program)) {
                PostMessageW(watch.window, watch.message, 0, 0);
                return 0;
            }
            Sleep(1000);
        } while (WaitForSingleObject(watch.event, 0) == WAIT_OBJECT_0);
    }
}

} // namespace

void ProgramReplacement::watch(HWND window, UINT message) {
    path_ = windows::programFile();
    FileIdentity program;
    if (!identify(path_, program))
        return;
    const HANDLE event = openEvent();
    if (!event)
        return;
    // The watch lives as long as the process: its thread waits on it until the end.
    auto* watch = new Watch{event, path_, program, window, message};
    const HANDLE thread = CreateThread(nullptr, 0, watchForReplacement, watch, 0, nullptr);
    if (thread)
        CloseHandle(thread);
}

void ProgramReplacement::startReplacement() const {
    if (path_.empty() || GetFileAttributesW(path_.c_str()) == INVALID_FILE_ATTRIBUTES)
        return;
    std::wstring command = L"\"" + path_ + L"\"";
    const std::wstring folder = path_.substr(0, path_.find_last_of(L'\\'));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(path_.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                       &startup, &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}

} // namespace vitrano::platform::win32
