/*
 * Splits a list of paths at the platform's list separator, dropping empty entries, so "a;;b;"
 * gives "a" and "b".
 */
#include "platform/Environment.h"

#include <algorithm>

namespace vitrano::platform {

std::vector<std::string> splitPathList(const std::string& list) {
    std::vector<std::string> folders;
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t end = std::min(list.find(pathListSeparator(), start), list.size());
        if (end > start)
            folders.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

} // namespace vitrano::platform
