#include "platform/SystemPaths.h"

#include "platform/windows/ProgramFile.h"
#include "platform/windows/WideText.h"

namespace vitrano::platform {

char pathSeparator() {
    return '\\';
}

std::string withoutTrailingSeparators(std::string folder) {
    while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/'))
        folder.pop_back();
    return folder;
}

std::string defaultInstallRoot() {
    return "C:\\Vitrano";
}

// A 64-bit program cannot load the 32-bit client of the WOW64 folder: it takes the 64-bit client
// that a 64-bit Firebird installation keeps beside that folder.
std::string firebirdClientIn(const std::string& firebirdFolder) {
    return firebirdFolder + "\\fbclient.dll";
}

namespace windows {

std::wstring programFile() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

} // namespace windows

std::string executableFolder() {
    const std::wstring path = windows::programFile();
    return windows::utf8(path.substr(0, path.find_last_of(L"\\/")));
}

// RtlGetVersion tells the truth; GetVersionExW reports Windows 8 to programs without a manifest.
int osMajorVersion() {
    using RtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto query =
        ntdll
            ? reinterpret_cast<RtlGetVersion>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
            : nullptr;
    if (!query || query(&version) != 0)
        return 0;
    return static_cast<int>(version.dwMajorVersion);
}

} // namespace vitrano::platform
