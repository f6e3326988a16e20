// A file held open for a moment by another program (a virus scanner, the search indexer) without
// sharing its deletion: renames and deletes wait it out, and give up on a file held for good.
#include "platform/FileSystem.h"
#include "platform/windows/WideText.h"
#include "tests/support/SandboxRoot.h"
#include "tests/support/SystemAids.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

namespace platform = vitrano::platform;

namespace {

using HeldFile = vitrano::testing::SandboxRoot;
using vitrano::testing::ScannerHold;
using namespace std::chrono_literals;

// Each operation runs on a file that ScannerHold keeps open for 400 ms and must wait for the hold
// to end, then succeed.
TEST_F(HeldFile, ForAMomentIsRenamedAndDeletedOnceItIsLetGo) {
    struct Case {
        const char* name;
        std::function<std::optional<std::string>(const std::filesystem::path&)> operation;
    };
    const std::filesystem::path target = data / "BACKUP.zip";
    // Rename and remove run in turn, each on a freshly written file, so both start from the same
    // state.
    for (const Case& c : {Case{"rename",
                               [&](const std::filesystem::path& file) {
                                   return platform::renameReplacing(platform::utf8Path(file),
                                                                    platform::utf8Path(target));
                               }},
                          Case{"remove", [](const std::filesystem::path& file) {
                                   return platform::removeFile(platform::utf8Path(file));
                               }}}) {
        const std::filesystem::path file = data / "BACKUP.zip.partial";
        std::ofstream(file) << "archive";
        // held() checks that the hold is in place before the operation, so the test really
        // exercises the wait.
        const ScannerHold hold(file, 400ms);
        ASSERT_TRUE(hold.held()) << c.name;
        EXPECT_EQ(c.operation(file), std::nullopt) << c.name;
        EXPECT_FALSE(std::filesystem::exists(file)) << c.name;
    }
    // Only the rename leaves a target. The remove run deletes its own partial file and leaves
    // BACKUP.zip alone.
    EXPECT_TRUE(std::filesystem::exists(target));
}

// At the session's end: one try, well within the second the agent gives its clean-up.
TEST_F(HeldFile, IsRefusedAtOnceWhenNoWaitIsWanted) {
    const std::filesystem::path file = data / "DADOS.zip";
    std::ofstream(file) << "archive";
    // An hour-long hold stands for a file held for good.
    const ScannerHold hold(file, 1h);
    ASSERT_TRUE(hold.held());
    const auto start = std::chrono::steady_clock::now();
    // One try only: the result is the system's sharing-violation text, and the 500 ms limit shows
    // that removeFileAtOnce did not wait.
    EXPECT_EQ(platform::removeFileAtOnce(platform::utf8Path(file)),
              platform::windows::systemErrorText(ERROR_SHARING_VIOLATION));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    EXPECT_TRUE(std::filesystem::exists(file));
    // A missing file counts as removed.
    EXPECT_EQ(platform::removeFileAtOnce(platform::utf8Path(data / "not there")), std::nullopt);
}

// The hold is scoped to end before the results are checked, so both calls inside it must give up
// on their own.
TEST_F(HeldFile, ForGoodFailsWithTheSystemsReasonAndStays) {
    const std::filesystem::path file = data / "Vendas.ADT";
    std::ofstream(file) << "rows";
    std::optional<std::string> renamed, removed;
    {
        const ScannerHold hold(file, 1h);
        ASSERT_TRUE(hold.held());
        renamed = platform::renameReplacing(platform::utf8Path(file), platform::utf8Path(data / "x"));
        removed = platform::removeFile(platform::utf8Path(file));
    }
    ASSERT_TRUE(renamed.has_value());
    ASSERT_TRUE(removed.has_value());
    // Only the rename's text is compared: it is the system's sharing-violation message. The file
    // keeps its name, and no target appears.
    EXPECT_EQ(*renamed, platform::windows::systemErrorText(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(data / "x"));
}

} // namespace
