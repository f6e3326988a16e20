#pragma once

#include "archive/ArchiveStages.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Room on the staging folder's disk for a backup run, made sure of before the run writes anything:
// a run that fills the disk would stop the point of sale beside it and could damage its tables.
namespace vitrano::schedule {

// What must stay free on the disk after the run.
inline constexpr std::uint64_t kFreeSpaceKept = std::uint64_t{1} << 30;
// When short of room, the shop's archives beyond this many newest go, oldest first.
inline constexpr std::size_t kArchivesKeptWhenShort = 7;

// The most a run holds on the staging disk at once for input of that size, as if nothing
// compressed: the staged tables beside the tables archive, then the two intermediate archives
// beside the final one (or the final archive beside its copy, on the same disk).
std::uint64_t runFootprint(const archive::ArchiveInput& input);

// The bytes free to this user on the folder's disk; none when the system cannot tell.
std::optional<std::uint64_t> freeSpaceOf(const std::string& folder);

struct DiskRoom {
    bool enough = true;
    std::uint64_t free = 0;              // on the staging disk, after what was removed
    std::uint64_t needed = 0;            // the run's footprint and what must stay free
    std::vector<std::string> removed;    // paths
    std::vector<std::string> notRemoved; // "path: reason"
};

// Whether footprint bytes and `reserve` are free on staging's disk; when not, removes the shop's
// dated archives (named like archiveName) beyond the kArchivesKeptWhenShort newest in each of
// folders, oldest first, until they are. A disk whose free space cannot be told counts as roomy.
DiskRoom
makeRoom(const std::string& staging, const std::vector<std::string>& folders, const std::string& archiveName,
         std::uint64_t footprint, std::uint64_t reserve = kFreeSpaceKept,
         const std::function<std::optional<std::uint64_t>(const std::string&)>& freeSpace = freeSpaceOf);

} // namespace vitrano::schedule
