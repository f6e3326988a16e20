/*
 * Keeps the per-day record of archives the server confirmed, in a text file. Each call rereads the
 * whole file through read, so nothing is cached between calls. confirmed merges the day into what
 * it read, trims the map to kDaysKept entries, and rewrites the file through a partial copy
 * renamed into place.
 */
#include "schedule/ServerCopies.h"

#include "platform/Failure.h"
#include "platform/FileSystem.h"

#include <fstream>
#include <map>
#include <sstream>

namespace vitrano::schedule {
namespace {

struct Entry {
    std::size_t filesLeftOut = 0;
    std::string archiveName;
};

std::map<platform::Date, Entry> read(const std::string& path) {
    std::map<platform::Date, Entry> entries;
    std::ifstream file(platform::fsPath(path));
    for (std::string line; std::getline(file, line);) {
        std::istringstream fields(line);
        std::string day;
        Entry entry;
        // A line without a day text and a count is skipped; a missing file gives no lines, so the
        // map stays empty.
        if (!(fields >> day >> entry.filesLeftOut))
            continue;
        // The rest of the line after the count, with its leading whitespace dropped, is the
        // archive name, spaces included.
        std::getline(fields >> std::ws, entry.archiveName);
        // A day text that fromText rejects drops the line, and a later line for the same date
        // overwrites an earlier one.
        if (const std::optional<platform::Date> date = platform::Date::fromText(day))
            entries[*date] = entry;
    }
    return entries;
}

} // namespace

std::optional<std::size_t> ServerCopies::filesLeftOut(const platform::Date& day) const {
    const std::map<platform::Date, Entry> entries = read(path_);
    const auto found = entries.find(day);
    if (found == entries.end())
        return std::nullopt;
    return found->second.filesLeftOut;
}

// Written beside the file and renamed over it, so that a write cut short never loses the memory.
std::optional<std::string> ServerCopies::confirmed(const platform::Date& day, std::size_t filesLeftOut,
                                                   const std::string& archiveName) const {
    std::map<platform::Date, Entry> entries = read(path_);
    // Confirming a day a second time replaces its entry instead of adding one.
    entries[day] = {filesLeftOut, archiveName};
    // begin holds the least Date in the map's order, so with 63 entries one is erased and 62
    // remain.
    while (entries.size() > kDaysKept)
        entries.erase(entries.begin());
    const std::string partial = path_ + ".partial";
    {
        std::ofstream file(platform::fsPath(partial), std::ios::trunc);
        for (const auto& [date, entry] : entries)
            file << date.text() << ' ' << entry.filesLeftOut << ' ' << entry.archiveName << '\n';
        file.close();
        // The stream is tested after close, so a failed flush also counts; the partial file is
        // removed and the previous file is not touched.
        if (!file) {
            platform::removeFile(partial);
            return "cannot write " + partial;
        }
    }
    // renameReplacing returns the system's words when it refuses, and the partial file is removed
    // so none lingers.
    if (std::optional<std::string> refused = platform::renameReplacing(partial, path_)) {
        platform::removeFile(partial);
        return refused;
    }
    return std::nullopt;
}

} // namespace vitrano::schedule
