#pragma once

#include "platform/Text.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The file system as the agent uses it. Paths are UTF-8 text everywhere; on Windows they cross the
// system's wide-character API, so that accented folder and file names work.
namespace vitrano::platform {

// A std::filesystem path from UTF-8 text, and its UTF-8 text, never through a code page.
inline std::filesystem::path fsPath(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string utf8Path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

struct DirectoryEntry {
    std::string name;
    bool isDirectory = false;
};

// Names in the order both systems list them: without regard to case, then by the exact name.
inline bool caseBlindNameOrder(const DirectoryEntry& a, const DirectoryEntry& b) {
    const std::string upperA = asciiUpper(a.name), upperB = asciiUpper(b.name);
    return upperA != upperB ? upperA < upperB : a.name < b.name;
}

// The directory search as Windows does it: every kind of entry of folder whose name matches the
// pattern ('*' any run of characters, '?' one character, letters in either case), hidden, read-only
// and directories included, "." and ".." left out, in caseBlindNameOrder. A folder that is missing
// or cannot be read gives no entries.
std::vector<DirectoryEntry> findEntries(const std::string& folder, const std::string& pattern);

// Copies source to target, replacing an existing target; the copy keeps the source's modification
// time. Throws Failure with the reason (the system's own words, such as "No space left on device")
// when the copy fails; a copy cut short is removed, so that target never holds a truncated source.
void copyFileReplacing(const std::string& source, const std::string& target);

// Renames the file from to to, replacing a file of that name, and deletes a file. On Windows a
// virus scanner or the search indexer may hold a freshly closed file for a moment: a refusal for
// sharing or access is tried again for about two seconds. The system's reason when it failed
// nevertheless; nothing when done. Deleting a file that is not there is no failure.
std::optional<std::string> renameReplacing(const std::string& from, const std::string& to);
std::optional<std::string> removeFile(const std::string& path);
// Deletes a file with one try, for the session's end, when Windows allows a few seconds and a file
// the agent's own zip library holds would be refused at every try. The system's reason when
// refused; nothing when done or when there is no such file.
std::optional<std::string> removeFileAtOnce(const std::string& path);
// Renames a folder to a name on the same disk that nothing holds, a scanner's hold on a file inside
// it tried again as above. The system's reason when it failed; nothing when done.
std::optional<std::string> renameFolder(const std::string& from, const std::string& to);

// Whether a file of that name exists for reading: false when there is none; throws Failure with
// the reason when it exists but is not a regular file or cannot be opened for reading. Opening
// never blocks (a FIFO named like a file is refused, not waited on).
bool readableFileExists(const std::string& path);

// The file of that name found by the system's standard search for a file by name: the
// application's folder, the current folder, the system's folders and the folders of PATH, in the
// order the system defines. None when no folder holds it.
std::optional<std::string> searchFile(const std::string& name, const std::string& applicationFolder);

} // namespace vitrano::platform
