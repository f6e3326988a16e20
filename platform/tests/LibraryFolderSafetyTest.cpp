// A library loaded into every user's agent is refused when users other than administrators may
// change it or its folder: a planted library would run as the next user who loads it.
#include "platform/LibraryFolderSafety.h"

#include "platform/FileSystem.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;
using vitrano::platform::libraryChangeableByOthers;

namespace {

// Who may change a file or folder besides its owner: on Linux its mode's write bits. Wine keeps no
// access list a test sets, so on Windows only the owner's own case runs here, and the reading of
// access lists is tested on security descriptors themselves (AccessListTest).
enum class Opened { OnlyToItsOwner, ToTheGroup, ToEveryUser };

#ifndef _WIN32
void open(const fs::path& path, Opened opened) {
    const mode_t own = fs::is_directory(path) ? 0755 : 0644;
    const mode_t mode = opened == Opened::ToTheGroup    ? own | S_IWGRP
                        : opened == Opened::ToEveryUser ? own | S_IWOTH
                                                        : own;
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}
#else
void open(const fs::path&, Opened opened) {
    ASSERT_EQ(opened, Opened::OnlyToItsOwner);
}
#endif

struct Case {
    std::string name;
    Opened folder;
    Opened library;
    Opened neighbour; // another library of the folder
    bool refused;
};

class LibraryFolderSafety : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("vitrano-library-folder-" + GetParam().name);
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        fs::create_directories(folder_ / "Firebird");
        for (const char* name : {"fbclient.dll", "icuuc63.dll"})
            std::ofstream(folder_ / "Firebird" / name) << "a library";
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    fs::path folder_;
};

TEST_P(LibraryFolderSafety, RefusesWhatUsersOtherThanAdministratorsMayChange) {
    const Case& c = GetParam();
    const fs::path library = folder_ / "Firebird" / "fbclient.dll";
    open(folder_ / "Firebird", c.folder);
    open(library, c.library);
    open(folder_ / "Firebird" / "icuuc63.dll", c.neighbour);
    const auto whom = libraryChangeableByOthers(vitrano::platform::utf8Path(library));
    EXPECT_EQ(whom.has_value(), c.refused) << whom.value_or("");
}

constexpr Opened kOwn = Opened::OnlyToItsOwner;

#ifndef _WIN32
INSTANTIATE_TEST_SUITE_P(
    Platform, LibraryFolderSafety,
    ::testing::Values(Case{"OnlyItsOwner", kOwn, kOwn, kOwn, false},
                      Case{"FolderWritableByTheGroup", Opened::ToTheGroup, kOwn, kOwn, true},
                      Case{"FolderWritableByEveryUser", Opened::ToEveryUser, kOwn, kOwn, true},
                      Case{"LibraryWritableByTheGroup", kOwn, Opened::ToTheGroup, kOwn, true},
                      Case{"LibraryWritableByEveryUser", kOwn, Opened::ToEveryUser, kOwn, true},
                      // Linux's loader takes a library's dependencies from elsewhere.
                      Case{"NeighbourWritableByEveryUser", kOwn, kOwn, Opened::ToEveryUser, false}),
    [](const auto& info) { return info.param.name; });
#else
INSTANTIATE_TEST_SUITE_P(Platform, LibraryFolderSafety,
                         ::testing::Values(Case{"OnlyItsOwner", kOwn, kOwn, kOwn, false}),
                         [](const auto& info) { return info.param.name; });
#endif

TEST(LibraryFolderSafety, LeavesAMissingLibraryToTheLoader) {
    const fs::path folder = fs::temp_directory_path() / "vitrano-library-folder-missing";
    fs::create_directories(folder);
    EXPECT_EQ(libraryChangeableByOthers(vitrano::platform::utf8Path(folder / "fbclient.dll")), std::nullopt);
    fs::remove_all(folder);
}

} // namespace
