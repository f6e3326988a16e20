#include "platform/SharedLibrary.h"

#include "platform/windows/PeImage.h"
#include "platform/windows/WideText.h"

#include <filesystem>
#include <set>

namespace vitrano::platform {
namespace {

namespace fs = std::filesystem;

constexpr WORD kOwnMachine = IMAGE_FILE_MACHINE_AMD64;

std::wstring lowered(std::wstring text) {
    CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

// The system's API sets name no file: the loader resolves them itself.
bool isApiSet(const std::string& name) {
    const std::wstring lower = lowered(windows::wide(name));
    return lower.starts_with(L"api-ms-") || lower.starts_with(L"ext-ms-");
}

// The system's words for a load error, the file named where they hold a place for it ("%1 is not a
// valid Win32 application").
std::string reasonFor(DWORD error, const fs::path& file) {
    std::string reason = windows::systemErrorText(error);
    if (const std::size_t at = reason.find("%1"); at != std::string::npos)
        reason.replace(at, 2, windows::utf8(file.filename().wstring()));
    return reason;
}

fs::path systemFolder() {
    std::wstring folder(MAX_PATH, L'\0');
    folder.resize(GetSystemDirectoryW(folder.data(), MAX_PATH));
    return folder;
}

// The first library that the one at path needs, directly or through the libraries of its own
// folder, and that neither its folder nor the system folder holds: where the loader looks.
std::string firstMissingDependency(const fs::path& library, std::set<std::wstring>& seen) {
    const auto image = windows::readPeImage(library.wstring());
    if (!image)
        return {};
    const fs::path folder = library.parent_path();
    for (const std::string& name : image->imports) {
        if (isApiSet(name) || !seen.insert(lowered(windows::wide(name))).second)
            continue;
        std::error_code error;
        const fs::path beside = folder / windows::wide(name);
        if (fs::exists(beside, error)) {
            if (std::string deeper = firstMissingDependency(beside, seen); !deeper.empty())
                return deeper;
        } else if (!fs::exists(systemFolder() / windows::wide(name), error)) {
            return name;
        }
    }
    return {};
}

} // namespace

std::optional<SharedLibrary> SharedLibrary::load(const std::string& path, LibraryLoadFailure& failure) {
    // The exact file, never searched for; its dependencies only in its own folder and the system
    // folder (not the current folder nor PATH, where anyone may place a library of that name).
    // The system's error pop-ups are suppressed.
    std::error_code error;
    const fs::path file = fs::absolute(fs::path(windows::wide(path)), error);
    if (!fs::is_regular_file(file, error)) {
        failure.kind = LibraryLoadFailure::Kind::Missing;
        failure.reason = reasonFor(ERROR_FILE_NOT_FOUND, file);
        return std::nullopt;
    }
    const auto image = windows::readPeImage(file.wstring());
    if (image && image->machine != kOwnMachine) {
        failure.kind = LibraryLoadFailure::Kind::OtherArchitecture;
        failure.reason = reasonFor(ERROR_BAD_EXE_FORMAT, file);
        return std::nullopt;
    }
    DWORD previousMode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
    HMODULE module = LoadLibraryExW(file.c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    const DWORD loadError = GetLastError();
    SetThreadErrorMode(previousMode, nullptr);
    if (module)
        return SharedLibrary(reinterpret_cast<void*>(module));

    failure.reason = reasonFor(loadError, file);
    if (!image || loadError == ERROR_BAD_EXE_FORMAT) {
        failure.kind = LibraryLoadFailure::Kind::NotALibrary;
    } else if (loadError == ERROR_MOD_NOT_FOUND) {
        // "The specified module could not be found" of a file that is there: one it needs is missing.
        failure.kind = LibraryLoadFailure::Kind::DependencyMissing;
        std::set<std::wstring> seen;
        failure.missingDependency = firstMissingDependency(file, seen);
    }
    return std::nullopt;
}

void* SharedLibrary::symbol(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

} // namespace vitrano::platform
