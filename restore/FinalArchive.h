#pragma once

#include "archive/ArchiveStages.h"
#include "restore/EntryCheck.h"
#include "restore/ZipArchive.h"

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>

namespace vitrano::restore {

using archive::kInnerArchives;
inline constexpr std::size_t kInnerArchiveCount = std::size(kInnerArchives);

// The final archive of a backup, BACKUP_Vitrano_<ddMMyyyy>_<company>.zip: every entry read whole
// through the decompressor (size, CRC), its completeness comment, and where the inner archives lie.
class FinalArchive {
public:
    // Throws Refusal when path names no file; what is wrong inside it becomes faults().
    explicit FinalArchive(const std::string& path);

    const std::string& path() const { return path_; }
    const Faults& faults() const { return faults_; }
    // Whether the inner archive i is there to be opened; none missing or unreadable.
    bool holds(std::size_t i) const { return inner_[i].has_value(); }
    bool holdsInnerArchives() const;
    // The inner archive i (which it holds) opened, read in place through holder: the final archive
    // opened by the calling thread. Throws platform::Failure when it is no readable archive.
    ZipArchive open(std::size_t i, zip_t* holder) const;

private:
    void readAll(zip_t* archive);
    void read(zip_t* archive, std::uint64_t index);

    struct Place {
        std::uint64_t index = 0;
        std::optional<std::string> bytes; // only for one compressed in the final archive (not by the agent)
    };

    std::string path_;
    Faults faults_;
    std::optional<Place> inner_[kInnerArchiveCount];
    std::uint64_t fileSize_ = 0;
    bool named_[kInnerArchiveCount] = {};
};

} // namespace vitrano::restore
