/*
 * Lists directory entries whose names match a wildcard pattern, ignoring ASCII case.
 * matchesFilePattern upper-cases both texts for matchUpper, and findEntries filters and sorts with
 * it.
 */
#include "platform/DirectorySearch.h"

#include "platform/Text.h"

#include <algorithm>
#include <filesystem>

namespace vitrano::platform {
namespace {

bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Classic wildcard matching with one backtrack point; both texts already upper-cased.
bool matchUpper(std::string_view name, std::string_view pattern) {
    size_t n = 0, p = 0;
    size_t starPattern = std::string_view::npos, starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starPattern = p++;
            starName = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            ++n;
            // '?' takes one whole UTF-8 character, skipping the continuation bytes of a multi-byte
            // name character.
            while (n < name.size() && isContinuationByte(name[n]))
                ++n;
        } else if (p < pattern.size() && pattern[p] == name[n]) {
            ++p;
            ++n;
        } else if (starPattern != std::string_view::npos) {
            p = starPattern + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    // Any stars left at the end of the pattern match the empty rest of the name.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace

bool matchesFilePattern(std::string_view name, std::string_view pattern) {
    return matchUpper(asciiUpper(name), asciiUpper(pattern));
}

std::vector<DirectoryEntry> findEntries(const std::string& folder, const std::string& pattern) {
    namespace fs = std::filesystem;
    std::vector<DirectoryEntry> entries;
    std::error_code error;
    // Any iteration error ends the listing quietly, with the entries found so far.
    // directory_iterator itself never yields "." or "..".
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (!matchesFilePattern(name, pattern))
            continue;
        std::error_code statusError;
        // An entry whose type cannot be read counts as not a directory.
        entries.push_back({std::move(name), it->is_directory(statusError)});
    }
    std::sort(entries.begin(), entries.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) {
        const std::string upperA = asciiUpper(a.name), upperB = asciiUpper(b.name);
        // Names equal apart from case are ordered by their exact bytes, so the order does not
        // depend on the order the directory returned them in.
        return upperA != upperB ? upperA < upperB : a.name < b.name;
    });
    return entries;
}

} // namespace vitrano::platform
