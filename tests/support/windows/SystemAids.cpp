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

} // namespace vitrano::testing
