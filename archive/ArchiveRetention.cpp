/*
 * Deletes, after a backup, the shop's older dated final archives in one folder, keeping the `keep`
 * newest by the date parsed from each name. The company part of finalArchiveName picks the shop.
 * Only names parseDatedArchiveName accepts with that exact company are gathered, sorted by date,
 * and cut down to the surplus, which is removed oldest first. Each file lands in `removed` or,
 * with removeFile's reason, in `notRemoved`.
 */
#include "archive/ArchiveRetention.h"

#include "archive/DatedArchiveName.h"
#include "platform/FileSystem.h"
#include "platform/SystemPaths.h"

#include <algorithm>
#include <optional>

namespace vitrano::archive {
namespace {

constexpr char kArchivePattern[] = "BACKUP_Vitrano_*.zip";

} // namespace

RetentionOutcome removeOlderArchives(const std::string& folder, const std::string& finalArchiveName,
                                     std::size_t keep, const std::function<bool()>& enough) {
    RetentionOutcome outcome;
    // A name that does not parse leaves no shop to match, so nothing is deleted and both lists
    // stay empty.
    const std::optional<DatedArchiveName> shop = parseDatedArchiveName(finalArchiveName);
    if (!shop)
        return outcome;
    struct Found {
        std::string name;
        platform::Date date;
    };
    std::vector<Found> archives;
    for (const platform::DirectoryEntry& entry : platform::findEntries(folder, kArchivePattern)) {
        // The directory search ignores case; the shop's own names are matched exactly.
        const std::optional<DatedArchiveName> dated = parseDatedArchiveName(entry.name);
        if (!entry.isDirectory && dated && dated->company == shop->company)
            archives.push_back({entry.name, dated->date});
    }
    if (archives.size() <= keep)
        return outcome;
    std::stable_sort(archives.begin(), archives.end(),
                     [](const Found& a, const Found& b) { return a.date < b.date; });
    // With 33 archives and keep 30, the three oldest stay in the list and the rest drop off its
    // end.
    archives.resize(archives.size() - keep); // the older ones, oldest first
    for (const Found& older : archives) {
        // Asked before each deletion, so an early stop leaves the remaining older archives for a
        // later run.
        if (enough && enough())
            break;
        if (const std::optional<std::string> refused =
                platform::removeFile(platform::joinPath(folder, older.name)))
            outcome.notRemoved.push_back(older.name + ": " + *refused);
        else
            outcome.removed.push_back(older.name);
    }
    return outcome;
}

} // namespace vitrano::archive
