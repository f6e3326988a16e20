/*
 * Judges whether a library could be changed by accounts outside a trusted set. It checks, in turn,
 * the folder that holds it, the file itself and every other .dll in that folder. The owner and
 * access list of each of these are read through GetNamedSecurityInfoW and passed, with one shared
 * set of trusted accounts, to the access-list check. The first finding ends the search and comes
 * back as text naming the object; when there is none, nothing is returned.
 */
#include "platform/LibraryFolderSafety.h"

#include "platform/windows/AccessList.h"
#include "platform/windows/WideText.h"

#include <aclapi.h>
#include <filesystem>
#include <memory>

namespace vitrano::platform {
namespace {

namespace fs = std::filesystem;

// Who besides the trusted accounts may change the file or folder at path; nothing when no one.
std::optional<std::string> othersWhoMayChange(const fs::path& path, const windows::TrustedAccounts& trusted) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const std::string name = windows::utf8(path.wstring());
    const DWORD error = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                                              nullptr, nullptr, nullptr, &descriptor);
    if (error != ERROR_SUCCESS)
        return "the rights of " + name + " cannot be read: " + windows::systemErrorText(error);
    // From here the descriptor is freed with LocalFree on every return, including while the
    // finding's text is built.
    const std::unique_ptr<void, decltype(&LocalFree)> held(descriptor, LocalFree);
    if (std::optional<std::string> whom = windows::othersWhoMayChange(descriptor, trusted))
        return name + ": " + *whom;
    return std::nullopt;
}

bool isDll(const fs::path& path) {
    std::wstring extension = path.extension().wstring();
    // Lowercased in place, so .DLL and .Dll count too.
    CharLowerBuffW(extension.data(), static_cast<DWORD>(extension.size()));
    return extension == L".dll";
}

} // namespace

std::optional<std::string> libraryChangeableByOthers(const std::string& path) {
    std::error_code error;
    const fs::path file = fs::absolute(fs::path(windows::wide(path)), error);
    // A path that is not a regular file, a missing one included, gives no finding rather than an
    // error.
    if (!fs::is_regular_file(file, error))
        return std::nullopt;
    const fs::path folder = file.parent_path();
    const windows::TrustedAccounts trusted;
    if (auto whom = othersWhoMayChange(folder, trusted))
        return whom;
    if (auto whom = othersWhoMayChange(file, trusted))
        return whom;
    // The libraries the client needs come from its folder first.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
        if (entry.path() != file && isDll(entry.path()))
            if (auto whom = othersWhoMayChange(entry.path(), trusted))
                return whom;
    return std::nullopt;
}

} // namespace vitrano::platform
