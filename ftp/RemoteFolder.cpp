/*
 * Splits the folder at each "/" or "\" and rejects it when any segment holds only dots and blanks
 * with two dots or more. For example, "shop/ .. /x" climbs and "shop/a..b" does not.
 */
#include "ftp/RemoteFolder.h"

#include <algorithm>

namespace vitrano::ftp {

bool climbsToAParentFolder(const std::string& folder) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = folder.find_first_of("/\\", start);
        const auto first = folder.begin() + static_cast<std::ptrdiff_t>(start);
        const auto last =
            end == std::string::npos ? folder.end() : folder.begin() + static_cast<std::ptrdiff_t>(end);
        // An empty segment, as in "a//b", passes this test but has no dots.
        const bool dotsAndBlanksOnly = std::all_of(first, last, [](char c) { return c == '.' || c == ' '; });
        if (dotsAndBlanksOnly && std::count(first, last, '.') >= 2)
            return true;
        if (end == std::string::npos)
            return false;
        start = end + 1;
    }
}

} // namespace vitrano::ftp
