#include "archive/ArchiveRetention.h"

#include "platform/FileSystem.h"
#include "platform/SystemPaths.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

namespace vitrano::archive {
namespace {

constexpr std::string_view kPrefix = "BACKUP_Vitrano_";
constexpr std::string_view kSuffix = ".zip";
constexpr std::size_t kDateDigits = 8; // ddMMyyyy

struct DatedName {
    std::string company; // the part between the date's "_" and ".zip"
    int sortKey = 0;     // yyyyMMdd
};

int digits(std::string_view text) {
    int value = 0;
    for (char c : text)
        value = value * 10 + (c - '0');
    return value;
}

// A name of the final archive's form with a plausible date; none for any other name.
std::optional<DatedName> parse(std::string_view name) {
    const std::size_t head = kPrefix.size() + kDateDigits + 1;
    if (name.size() < head + kSuffix.size() || !name.starts_with(kPrefix) || !name.ends_with(kSuffix) ||
        name[head - 1] != '_')
        return std::nullopt;
    const std::string_view date = name.substr(kPrefix.size(), kDateDigits);
    if (!std::all_of(date.begin(), date.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    const int day = digits(date.substr(0, 2)), month = digits(date.substr(2, 2)),
              year = digits(date.substr(4));
    if (day < 1 || day > 31 || month < 1 || month > 12)
        return std::nullopt;
    return DatedName{std::string(name.substr(head, name.size() - head - kSuffix.size())),
                     year * 10000 + month * 100 + day};
}

} // namespace

RetentionOutcome removeOlderArchives(const std::string& folder, const std::string& finalArchiveName,
                                     std::size_t keep, const std::function<bool()>& enough) {
    RetentionOutcome outcome;
    const std::optional<DatedName> shop = parse(finalArchiveName);
    if (!shop)
        return outcome;
    struct Found {
        std::string name;
        int sortKey;
    };
    std::vector<Found> archives;
    for (const platform::DirectoryEntry& entry :
         platform::findEntries(folder, std::string(kPrefix) + "*" + std::string(kSuffix))) {
        // The directory search ignores case; the shop's own names are matched exactly.
        const std::optional<DatedName> dated = parse(entry.name);
        if (!entry.isDirectory && dated && dated->company == shop->company)
            archives.push_back({entry.name, dated->sortKey});
    }
    if (archives.size() <= keep)
        return outcome;
    std::stable_sort(archives.begin(), archives.end(),
                     [](const Found& a, const Found& b) { return a.sortKey < b.sortKey; });
    archives.resize(archives.size() - keep); // the older ones, oldest first
    for (const Found& older : archives) {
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
