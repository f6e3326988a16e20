// The Linux file search matches names as the Windows file search does.
#include "platform/linux/FilePattern.h"

#include <gtest/gtest.h>
#include <ostream>

using vitrano::platform::matchesFilePattern;

namespace {

// One file name, one pattern, and whether the Windows search would list the name.
struct PatternCase {
    const char* name;
    const char* pattern;
    bool matches;
};

// Lets gtest name a failing parameter by its case instead of by raw bytes.
void PrintTo(const PatternCase& c, std::ostream* out) {
    *out << c.name << (c.matches ? " matches " : " misses ") << c.pattern;
}

class FilePattern : public ::testing::TestWithParam<PatternCase> {};

TEST_P(FilePattern, MatchesAsTheWindowsFileSearchDoes) {
    const PatternCase& c = GetParam();
    EXPECT_EQ(matchesFilePattern(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;
}

// Matching ignores case on both sides. '*' matches any run, including an empty one, so '.ADT' and
// the empty name match, and the whole name must be used up, so '.bak' misses. '?' stands for
// exactly one character, here the two UTF-8 bytes of 'ç'.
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

} // namespace
