#pragma once

#include "platform/DateTime.h"

#include <cstddef>
#include <optional>
#include <string>

namespace vitrano::schedule {

// What the hosting server confirmed holding under each day's archive name: how many files that
// archive lacks. Kept across runs and restarts in a small text file beside the staged archives,
// one line a day ("dd/MM/yyyy <files left out> <archive name>"), the newest kDaysKept days; a
// missing or damaged file remembers nothing, as before the first upload.
class ServerCopies {
public:
    static constexpr std::size_t kDaysKept = 62;

    explicit ServerCopies(std::string path) : path_(std::move(path)) {}

    // How many files the archive of the day on the server lacks, when the agent sent it.
    std::optional<std::size_t> filesLeftOut(const platform::Date& day) const;

    // The server confirmed the day's archive, lacking filesLeftOut files. Returns the system's words
    // when the file cannot be written (the upload stands; only the memory of it is lost).
    std::optional<std::string> confirmed(const platform::Date& day, std::size_t filesLeftOut,
                                         const std::string& archiveName) const;

private:
    std::string path_;
};

} // namespace vitrano::schedule
