/*
 * Windows file operations that take UTF-8 paths and call the wide-character system functions. Both
 * renames and removeFile go through one retry helper that repeats the operation while the system
 * answers with a sharing, access or lock refusal, and returns the system's error text only when it
 * gives up. A file that is already missing counts as removed. Directory listings come back sorted
 * without regard to case. Copying and probing throw Failure instead of returning text.
 */
#include "platform/FileSystem.h"

#include "platform/Environment.h"
#include "platform/Failure.h"
#include "platform/windows/WideText.h"

#include <algorithm>

namespace vitrano::platform {
namespace {

// True only for an existing path that is not a folder; a path whose attributes cannot be read
// counts as no file.
bool isFile(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Takes GetSystemDirectoryW or GetWindowsDirectoryW, which return 0 on failure or the needed size
// when the buffer is too small, so only lengths 1 to MAX_PATH-1 are kept; anything else gives an
// empty text, which searchFile skips.
std::wstring systemFolder(UINT (*WINAPI query)(LPWSTR, UINT)) {
    wchar_t folder[MAX_PATH];
    const UINT length = query(folder, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(folder, length) : std::wstring();
}

// A scanner's or indexer's handle on the file goes within moments; other refusals stay.
bool isPassingRefusal(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
}

// Runs the operation until it succeeds, fails for good, or about two seconds of refusals passed.
template <typename Operation> std::optional<std::string> retryingRefusals(Operation operation) {
    // 20 attempts with 19 pauses of 100 ms between them give about 1.9 seconds of waiting before
    // the last error is returned.
    constexpr int kAttempts = 20;
    constexpr DWORD kPauseMs = 100;
    for (int attempt = 1;; ++attempt) {
        // The operation returns true on success; on false the thread's last error must still hold
        // its reason.
        if (operation())
            return std::nullopt;
        const DWORD error = GetLastError();
        // Any other error stops at once, and so does the 20th refusal; both return the system's
        // words for that error.
        if (!isPassingRefusal(error) || attempt == kAttempts)
            return windows::systemErrorText(error);
        Sleep(kPauseMs);
    }
}

} // namespace

// Replaces an existing target; nothing returned means success, otherwise the text says why it
// failed.
std::optional<std::string> renameReplacing(const std::string& from, const std::string& to) {
    const std::wstring source = windows::wide(from), target = windows::wide(to);
    return retryingRefusals(
        [&] { return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE; });
}

std::optional<std::string> renameFolder(const std::string& from, const std::string& to) {
    const std::wstring source = windows::wide(from), target = windows::wide(to);
    // Without flags MoveFileExW refuses an existing target, so nothing already there is replaced.
    return retryingRefusals([&] { return MoveFileExW(source.c_str(), target.c_str(), 0) != FALSE; });
}

std::optional<std::string> removeFile(const std::string& path) {
    const std::wstring file = windows::wide(path);
    const DWORD attributes = GetFileAttributesW(file.c_str());
    // Attributes that cannot be read fall through to DeleteFileW, whose error then decides.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::string("it is a folder"); // refused at once: no scanner lets go of that
    return retryingRefusals([&] {
        if (DeleteFileW(file.c_str()))
            return true;
        const DWORD error = GetLastError();
        // A file already gone counts as removed, so removing the same path twice succeeds.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return true;
        // Set again so that retryingRefusals reads this same code after the lambda returns.
        SetLastError(error);
        return false;
    });
}

// The same outcome rules as removeFile, but with one attempt: a refusal comes back at once as
// error text.
std::optional<std::string> removeFileAtOnce(const std::string& path) {
    if (DeleteFileW(windows::wide(path).c_str()))
        return std::nullopt;
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return std::nullopt;
    return windows::systemErrorText(error);
}

// The system matches the pattern (without regard to case, as on every Windows file system).
std::vector<DirectoryEntry> findEntries(const std::string& folder, const std::string& pattern) {
    std::vector<DirectoryEntry> entries;
    WIN32_FIND_DATAW found{};
    // FindExInfoBasic leaves out the short names. A folder that does not exist or a pattern that
    // matches nothing gives an empty list, not an error.
    const HANDLE search = FindFirstFileExW(windows::wide(folder + "\\" + pattern).c_str(), FindExInfoBasic,
                                           &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return entries;
    do {
        const std::wstring name = found.cFileName;
        // The folder's own . and .. entries are left out.
        if (name != L"." && name != L"..")
            entries.push_back(
                {windows::utf8(name), (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileW(search, &found));
    FindClose(search);
    // Sorted so callers see one order whatever order the file system gives.
    std::sort(entries.begin(), entries.end(), caseBlindNameOrder);
    return entries;
}

void copyFileReplacing(const std::string& source, const std::string& target) {
    const std::wstring to = windows::wide(target);
    // FALSE lets CopyFileW overwrite an existing target.
    if (!CopyFileW(windows::wide(source).c_str(), to.c_str(), FALSE)) {
        const DWORD error = GetLastError();
        // The error is read first because DeleteFileW changes it; whatever a failed copy left at
        // the target is removed before the throw.
        DeleteFileW(to.c_str());
        throw Failure("Cannot copy " + source + " to " + target + ": " + windows::systemErrorText(error));
    }
    // The copy takes the source's attributes; a read-only table must not give a copy that its
    // clean-up cannot delete.
    const DWORD attributes = GetFileAttributesW(to.c_str());
    // Only the read-only bit is cleared; the other attributes copied from the source stay.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesW(to.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
}

bool readableFileExists(const std::string& path) {
    const std::wstring name = windows::wide(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    // A missing file or a missing folder on the way gives false; any other failure to read
    // attributes, such as a refusal, throws.
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return false;
        throw Failure("Cannot read " + path + ": " + windows::systemErrorText(error));
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        throw Failure("Cannot read " + path + ": it is not a regular file");
    // Opening for reading with every sharing mode proves the file can be read without getting in
    // the way of others who hold it open; the handle is closed at once.
    const HANDLE file =
        CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw Failure("Cannot read " + path + ": " + windows::systemErrorText(GetLastError()));
    CloseHandle(file);
    return true;
}

// The safe search order of the system's own search for a file by name.
std::optional<std::string> searchFile(const std::string& name, const std::string& applicationFolder) {
    // Order: the application folder, the system folder, the Windows folder, the current folder,
    // then each PATH entry in turn. The first folder holding a regular file of that name wins, and
    // empty entries are skipped.
    std::vector<std::wstring> folders = {windows::wide(applicationFolder), systemFolder(GetSystemDirectoryW),
                                         systemFolder(GetWindowsDirectoryW), L"."};
    for (const std::string& folder : splitPathList(environmentVariable("PATH")))
        folders.push_back(windows::wide(folder));
    const std::wstring file = windows::wide(name);
    for (const std::wstring& folder : folders)
        if (!folder.empty() && isFile(folder + L"\\" + file))
            return windows::utf8(folder + L"\\" + file);
    return std::nullopt;
}

} // namespace vitrano::platform
