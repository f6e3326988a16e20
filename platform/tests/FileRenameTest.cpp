// Renaming and deleting files as the agent's clean-up and commits do.
#include "platform/FileSystem.h"
#include "tests/support/SandboxRoot.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace platform = vitrano::platform;

namespace {

using FileRename = vitrano::testing::SandboxRoot;

std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(FileRename, ReplacesTheTargetAndDeletesWhatIsThere) {
    std::ofstream(data / "novo.zip.partial") << "new";
    std::ofstream(data / "Vendas ç.zip") << "old";
    EXPECT_EQ(platform::renameReplacing(platform::utf8Path(data / "novo.zip.partial"),
                                        platform::utf8Path(data / "Vendas ç.zip")),
              std::nullopt);
    EXPECT_EQ(contents(data / "Vendas ç.zip"), "new");
    EXPECT_FALSE(std::filesystem::exists(data / "novo.zip.partial"));

    EXPECT_EQ(platform::removeFile(platform::utf8Path(data / "Vendas ç.zip")), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(data / "Vendas ç.zip"));
    EXPECT_EQ(platform::removeFile(platform::utf8Path(data / "Vendas ç.zip")), std::nullopt)
        << "already gone";
}

TEST_F(FileRename, SaysWhyWhenTheSourceIsMissing) {
    const auto failure =
        platform::renameReplacing(platform::utf8Path(data / "falta.zip"), platform::utf8Path(data / "x.zip"));
    ASSERT_TRUE(failure.has_value());
    EXPECT_FALSE(failure->empty());
    EXPECT_FALSE(std::filesystem::exists(data / "x.zip"));
}

} // namespace
