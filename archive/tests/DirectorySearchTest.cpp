#include "archive/tests/ZipReading.h"
#include "platform/FileSystem.h"
#include "platform/linux/FilePattern.h"
#include "tests/support/SandboxRoot.h"

#include <gtest/gtest.h>

using vitrano::platform::findEntries;
using vitrano::platform::matchesFilePattern;

namespace {

struct PatternCase {
    const char* name;
    const char* pattern;
    bool matches;
};

void PrintTo(const PatternCase& c, std::ostream* out) {
    *out << c.name << (c.matches ? " matches " : " misses ") << c.pattern;
}

class FilePattern : public ::testing::TestWithParam<PatternCase> {};

TEST_P(FilePattern, MatchesAsTheWindowsFileSearchDoes) {
    const PatternCase& c = GetParam();
    EXPECT_EQ(matchesFilePattern(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;
}

INSTANTIATE_TEST_SUITE_P(
    Names, FilePattern,
    ::testing::Values(PatternCase{"Clientes.ADT", "*.ADT", true}, PatternCase{"clientes.adt", "*.ADT", true},
                      PatternCase{"Cep_SP.adi", "*.ADI", true}, PatternCase{".ADT", "*.ADT", true},
                      PatternCase{"Clientes.ADT.bak", "*.ADT", false},
                      PatternCase{"Clientes.ADTX", "*.ADT", false},
                      PatternCase{"ClientesADT", "*.ADT", false}, PatternCase{"a.b.ADT", "*.ADT", true},
                      PatternCase{"NOTA.XML", "*.xml", true}, PatternCase{"Preço.xml", "*.xml", true},
                      PatternCase{"Preço.xml", "Pre?o.XML", true},
                      PatternCase{"Preco.xml", "Pre??o.xml", false}, PatternCase{"x.xml", "*", true},
                      PatternCase{"", "*", true}, PatternCase{"abc", "a*b*c*", true},
                      PatternCase{"abd", "a*b*c", false}));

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
    EXPECT_TRUE(findEntries((data / "Clientes.ADT").string(), "*").empty());
}

} // namespace
