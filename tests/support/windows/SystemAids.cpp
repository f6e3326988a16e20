#include "tests/support/SystemAids.h"

#include <windows.h>
#include <tlhelp32.h>

namespace vitrano::testing {

bool makeFifo(const std::filesystem::path&) {
    return false;
}

std::optional<std::string> shellOutput(const std::string&) {
    return std::nullopt;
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

SmallDisk::SmallDisk(const std::filesystem::path& folder, const std::string&) : folder_(folder) {}

SmallDisk::~SmallDisk() = default;

ScannerHold::ScannerHold(const std::filesystem::path& file, std::chrono::milliseconds letGoAfter) {
    const HANDLE handle =
        CreateFileW(file.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return;
    handle_ = handle;
    wakeUp_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    letGo_ = std::thread([handle, wakeUp = wakeUp_, letGoAfter] {
        WaitForSingleObject(wakeUp, static_cast<DWORD>(letGoAfter.count()));
        CloseHandle(handle);
    });
}

ScannerHold::~ScannerHold() {
    if (!held())
        return;
    SetEvent(wakeUp_);
    letGo_.join();
    CloseHandle(wakeUp_);
}

} // namespace vitrano::testing
