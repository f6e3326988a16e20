// Renaming and deleting files as the agent's clean-up and commits do.
#include "platform/FileSystem.h"
#include "tests/support/SandboxRoot.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace platform = vitrano::platform;

namespace {

using FileRename = vitrano::testing::SandboxRoot;

// Reads the whole file as bytes, so the checks see exactly what was written.
std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// renameReplacing overwrites an existing target, and success shows as no failure text.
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
    // Deleting a file that is already gone is not a failure.
    EXPECT_EQ(platform::removeFile(platform::utf8Path(data / "Vendas ç.zip")), std::nullopt)
        << "already gone";
}

// renameFolder refuses a target that already exists. It then moves a folder, with its subfolders,
// to a free non-ASCII name.
TEST_F(FileRename, RenamesAFolderWithItsFilesOnlyToANameNothingHolds) {
    std::filesystem::create_directories(data / "restaurando" / "XML");
    std::ofstream(data / "restaurando" / "XML" / "CFe.xml") << "<CFe/>";
    std::filesystem::create_directory(data / "ocupada");
    std::ofstream(data / "ocupada" / "a.txt") << "a";
    // A value here is the failure text, and the occupied folder keeps its own file.
    EXPECT_TRUE(
        platform::renameFolder(platform::utf8Path(data / "restaurando"), platform::utf8Path(data / "ocupada"))
            .has_value());
    EXPECT_EQ(contents(data / "ocupada" / "a.txt"), "a");

    // The non-ASCII name goes through fsPath and utf8Path, so it must come back as the same name
    // on disk.
    EXPECT_EQ(platform::renameFolder(platform::utf8Path(data / "restaurando"),
                                     platform::utf8Path(data / platform::fsPath("Lojá"))),
              std::nullopt);
    EXPECT_EQ(contents(data / platform::fsPath("Lojá") / "XML" / "CFe.xml"), "<CFe/>");
    EXPECT_FALSE(std::filesystem::exists(data / "restaurando"));
}

// A missing source gives a non-empty failure text and creates no target.
TEST_F(FileRename, SaysWhyWhenTheSourceIsMissing) {
    const auto failure =
        platform::renameReplacing(platform::utf8Path(data / "falta.zip"), platform::utf8Path(data / "x.zip"));
    ASSERT_TRUE(failure.has_value());
    EXPECT_FALSE(failure->empty());
    EXPECT_FALSE(std::filesystem::exists(data / "x.zip"));
}

} // namespace
