// Before a run writes anything the staging disk must hold what the run will write and keep its
// reserve free; the shop's oldest archives make room first, down to the newest few.
#include "schedule/DiskRoom.h"

#include "platform/DateTime.h"
#include "platform/FileSystem.h"
#include "platform/SystemPaths.h"
#include "tests/support/SandboxRoot.h"
#include "tests/support/SystemAids.h"

#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using vitrano::platform::Date;
using vitrano::schedule::makeRoom;

namespace {

constexpr std::uint64_t kMiB = 1 << 20;

std::string archiveOf(const Date& day) {
    std::string date = day.text();
    std::erase(date, '/');
    return "BACKUP_Vitrano_" + date + "_MercadoVitrano.zip";
}

class DiskRoom : public vitrano::testing::SandboxRoot {
protected:
    // Twelve archives of the shop, 512 KiB each, the oldest first; and another shop's.
    std::vector<std::string> putArchives() {
        std::vector<std::string> names;
        for (int n = 11; n >= 0; --n)
            names.push_back(archiveOf(Date::fromYmd(2026, 12, 10).addDays(-n)));
        for (const std::string& name : names)
            std::ofstream(staging / name) << std::string(512 * 1024, 'z');
        std::ofstream(staging / "BACKUP_Vitrano_01012026_OutraLoja.zip") << std::string(512 * 1024, 'z');
        return names;
    }
    std::uint64_t freeBytes() const {
        return *vitrano::schedule::freeSpaceOf(vitrano::platform::utf8Path(staging));
    }
};

TEST_F(DiskRoom, OnASmallDiskTheOldestArchivesMakeRoomOrTheRunIsRefused) {
    const vitrano::testing::SmallDisk disk(staging, "8m");
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small tmpfs is not permitted here";
    const std::vector<std::string> names = putArchives(); // about 6.5 MiB of 8
    const std::string folder = vitrano::platform::utf8Path(staging);
    const std::string today = archiveOf(Date::fromYmd(2026, 12, 11));

    // Room already: nothing goes.
    auto room = makeRoom(folder, {folder}, today, freeBytes() / 2, 0);
    EXPECT_TRUE(room.enough);
    EXPECT_TRUE(room.removed.empty());

    // Short by about 1 MiB: the two oldest go, and no more.
    const std::uint64_t footprint = freeBytes() + kMiB - 64 * 1024;
    room = makeRoom(folder, {folder}, today, footprint - kMiB / 2, kMiB / 2);
    EXPECT_TRUE(room.enough);
    EXPECT_EQ(room.removed, (std::vector<std::string>{vitrano::platform::joinPath(folder, names[0]),
                                                      vitrano::platform::joinPath(folder, names[1])}));
    EXPECT_GE(room.free, footprint);

    // More than the disk holds: the archives beyond the seven newest go, the run is refused.
    room = makeRoom(folder, {folder}, today, 64 * kMiB, kMiB);
    EXPECT_FALSE(room.enough);
    EXPECT_EQ(room.removed.size(), 3u);
    EXPECT_EQ(room.needed, 65 * kMiB);
    for (std::size_t n = 0; n < names.size(); ++n)
        EXPECT_EQ(fs::exists(staging / names[n]), n >= 5) << names[n];
    EXPECT_TRUE(fs::exists(staging / "BACKUP_Vitrano_01012026_OutraLoja.zip"))
        << "another shop's archive stays";
}

TEST_F(DiskRoom, ADiskThatCannotTellItsFreeSpaceCountsAsRoomy) {
    const std::vector<std::string> names = putArchives();
    const std::string folder = vitrano::platform::utf8Path(staging);
    const auto room =
        makeRoom(folder, {folder}, archiveOf(Date::fromYmd(2026, 12, 11)), 1ULL << 50,
                 vitrano::schedule::kFreeSpaceKept, [](const std::string&) { return std::nullopt; });
    EXPECT_TRUE(room.enough);
    EXPECT_TRUE(room.removed.empty());
    EXPECT_TRUE(fs::exists(staging / names.front()));
}

} // namespace
