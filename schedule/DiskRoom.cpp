/*
 * Works out whether the staging disk can hold a run plus the free space that must stay, and when
 * it cannot, removes older archives folder by folder, checking free space again after each folder
 * and gathering the paths removed and refused.
 */
#include "schedule/DiskRoom.h"

#include "archive/ArchiveRetention.h"
#include "platform/FileSystem.h"
#include "platform/SystemPaths.h"

#include <filesystem>

namespace vitrano::schedule {

std::uint64_t runFootprint(const archive::ArchiveInput& input) {
    // The sum is doubled because the run holds copies beside their archive at once: 300 MB of
    // tables and 100 MB of receipts need 800 MB.
    return 2 * (input.tableBytes + input.receiptBytes);
}

std::optional<std::uint64_t> freeSpaceOf(const std::string& folder) {
    std::error_code error;
    const std::filesystem::space_info space = std::filesystem::space(platform::fsPath(folder), error);
    if (error)
        return std::nullopt;
    return space.available;
}

DiskRoom makeRoom(const std::string& staging, const std::vector<std::string>& folders,
                  const std::string& archiveName, std::uint64_t footprint, std::uint64_t reserve,
                  const std::function<std::optional<std::uint64_t>(const std::string&)>& freeSpace) {
    DiskRoom room;
    room.needed = footprint + reserve;
    const auto roomy = [&] {
        const std::optional<std::uint64_t> free = freeSpace(staging);
        room.free = free.value_or(0);
        // Free space the system cannot tell counts as enough, and free then reads 0.
        return !free || *free >= room.needed;
    };
    room.enough = roomy();
    for (const std::string& folder : folders) {
        if (room.enough)
            break;
        const archive::RetentionOutcome outcome =
            archive::removeOlderArchives(folder, archiveName, kArchivesKeptWhenShort, roomy);
        for (const std::string& name : outcome.removed)
            room.removed.push_back(platform::joinPath(folder, name));
        for (const std::string& refused : outcome.notRemoved)
            room.notRemoved.push_back(platform::joinPath(folder, refused));
        room.enough = roomy();
    }
    return room;
}

} // namespace vitrano::schedule
