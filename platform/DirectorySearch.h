#pragma once

#include <string>
#include <string_view>
#include <vector>

// The directory search as the Windows file search does it: every kind of entry is listed
// (hidden, read-only, directories...), and the name pattern is matched without regard to case.
namespace vitrano::platform {

struct DirectoryEntry {
    std::string name;
    bool isDirectory = false;
};

// '*' stands for any run of characters, '?' for exactly one; letters match in either case (ASCII).
bool matchesFilePattern(std::string_view name, std::string_view pattern);

// The entries of folder whose names match pattern, sorted by name without regard to case.
// "." and ".." are not listed. A folder that is missing or cannot be read gives no entries.
std::vector<DirectoryEntry> findEntries(const std::string& folder, const std::string& pattern);

} // namespace vitrano::platform
