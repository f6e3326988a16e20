#include "platform/SharedLibrary.h"

#include "platform/windows/WideText.h"

namespace vitrano::platform {

std::optional<SharedLibrary> SharedLibrary::load(const std::string& path, std::string& reason) {
    // The library's own folder is searched for its dependencies, never the program's search path
    // for the library itself; the system's error pop-ups are suppressed.
    // A bare name would be searched for on the system's path: it names the current folder's file.
    const std::string exactPath = path.find_first_of("\\/") == std::string::npos ? ".\\" + path : path;
    DWORD previousMode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
    HMODULE module = LoadLibraryExW(windows::wide(exactPath).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    const DWORD error = GetLastError();
    SetThreadErrorMode(previousMode, nullptr);
    if (!module) {
        reason = windows::systemErrorText(error);
        return std::nullopt;
    }
    return SharedLibrary(reinterpret_cast<void*>(module));
}

void* SharedLibrary::symbol(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

} // namespace vitrano::platform
