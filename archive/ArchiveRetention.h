#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace vitrano::archive {

// How many dated archives of the shop stay in each folder after a successful backup.
inline constexpr std::size_t kArchivesKept = 30;

struct RetentionOutcome {
    std::vector<std::string> removed;    // file names
    std::vector<std::string> notRemoved; // "name: reason"
};

// Deletes the shop's dated archives in folder beyond the `keep` newest by the date in their names,
// oldest first; stops early once `enough` (asked before each deletion) says so. The shop is the one
// of finalArchiveName (a name finalArchiveName() made): only files named exactly
// "BACKUP_Vitrano_<ddMMyyyy>_<its company part>.zip" count; other shops' archives, files beside them
// (".novo", ".partial") and folders are never touched.
RetentionOutcome removeOlderArchives(const std::string& folder, const std::string& finalArchiveName,
                                     std::size_t keep = kArchivesKept,
                                     const std::function<bool()>& enough = {});

} // namespace vitrano::archive
