/*
 * Checks findEntries on the sandbox data folder. Matching is case-blind, and hidden names,
 * read-only files and folders are all listed with their kind, in case-blind name order. A missing
 * folder, or a path that is a file, yields nothing.
 */
#include "archive/tests/ZipReading.h"
#include "platform/FileSystem.h"
#include "tests/support/SandboxRoot.h"

#include <gtest/gtest.h>

using vitrano::platform::findEntries;

namespace {

class DirectorySearch : public vitrano::testing::SandboxRoot {};

TEST_F(DirectorySearch, ListsEveryKindOfEntryInCaseBlindNameOrder) {
    using vitrano::testing::writeFile;
    writeFile(data / "produtos.adt", "p");
    writeFile(data / ".Oculta.ADT", "h");
    writeFile(data / "Clientes.ADT", "c");
    writeFile(data / "Clientes.ADI", "i");
    std::filesystem::create_directory(data / "Old.ADT");
    std::filesystem::permissions(data / "Clientes.ADT", std::filesystem::perms::owner_read);

    std::vector<std::pair<std::string, bool>> found;
    for (const auto& entry : findEntries(data.string(), "*.ADT"))
        found.emplace_back(entry.name, entry.isDirectory);
    const std::vector<std::pair<std::string, bool>> expected = {
        {".Oculta.ADT", false}, {"Clientes.ADT", false}, {"Old.ADT", true}, {"produtos.adt", false}};
    EXPECT_EQ(found, expected);
}

TEST_F(DirectorySearch, AMissingFolderGivesNoEntries) {
    EXPECT_TRUE(findEntries((data / "XML").string(), "*.xml").empty());
    // A file given as the folder is treated like a missing folder.
    EXPECT_TRUE(findEntries((data / "Clientes.ADT").string(), "*").empty());
}

} // namespace
