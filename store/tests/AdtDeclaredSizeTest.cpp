// The file size a table's header declares, as the archives check their copies against it, and its
// agreement with the header check of the table reader.
#include "platform/Failure.h"
#include "store/AdtFormat.h"
#include "store/tools/AdtWriter.h"

#include <gtest/gtest.h>

namespace vitrano::testing {
namespace {

const AdtWriter kTable({{"Numero", store::AdtType::Integer}, {"Nome", store::AdtType::Character, 30}});
const std::string kThreeRows = kTable.bytes({{{"1", "a"}}, {{"2", "b"}}, {{"3", "c"}}});

// Writes value into the four bytes at `at` of a copy, low byte first, so 0x01020304 becomes 04 03
// 02 01. `at` plus 3 must lie inside bytes.
std::string withField(std::string bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// header is the bytes that are checked, which may be a prefix of a table or damaged. declared is
// the size expected, or nullopt when the header must be rejected.
struct DeclaredCase {
    std::string name;
    std::string header;
    std::optional<std::uint64_t> declared;
};

// gtest uses this to print a case, and printing only the name keeps the binary header bytes out of
// failure messages.
void PrintTo(const DeclaredCase& declared, std::ostream* out) {
    *out << declared.name;
}

// The record length is widened to 64 bits before it is multiplied, which matches the 64-bit result
// that the function returns.
const std::uint64_t kThreeRowsSize = kTable.dataOffset() + 3 * std::uint64_t{kTable.recordLength()};

// The first 40 bytes are enough and 39 are not, because the fields at 24, 32 and 36 end at byte
// 40. Zeroing the count at 24 leaves only the data offset. The signature must match in case and
// keep its NUL at byte 15. With all three fields at their largest, the 64-bit sum must not wrap.
const std::vector<DeclaredCase> kCases = {
    {"WholeTable", kThreeRows, kThreeRowsSize},
    {"HeaderOnly", kThreeRows.substr(0, 400), kThreeRowsSize},
    {"FirstFortyBytes", kThreeRows.substr(0, 40), kThreeRowsSize},
    {"ThirtyNineBytes", kThreeRows.substr(0, 39), std::nullopt},
    {"Empty", "", std::nullopt},
    {"NoRecords", withField(kThreeRows, 24, 0), kTable.dataOffset()},
    {"SignatureInOtherCase", "ADVANTAGE TABLE" + kThreeRows.substr(15), std::nullopt},
    {"SignatureWithoutItsNul", "Advantage Table " + kThreeRows.substr(16), std::nullopt},
    {"LargestFieldsNeedSixtyFourBits",
     withField(withField(withField(kThreeRows, 24, 0xFFFFFFFF), 32, 0xFFFFFFFF), 36, 0xFFFFFFFF),
     0xFFFFFFFFull + 0xFFFFFFFFull * 0xFFFFFFFFull},
};

class DeclaredSize : public ::testing::TestWithParam<DeclaredCase> {};

TEST_P(DeclaredSize, OfTheHeader) {
    EXPECT_EQ(store::adtDeclaredFileSize(GetParam().header), GetParam().declared);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeclaredSize, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

// The size it declares is the one size the table reader accepts.
TEST(StoreDeclaredSize, IsTheOnlySizeTheHeaderCheckAccepts) {
    // Only the header bytes are passed, and the declared size stands in for the file size that the
    // reader checks them against.
    const std::string header = kThreeRows.substr(0, store::AdtHeader::length);
    const std::uint64_t declared = store::adtDeclaredFileSize(header).value();
    EXPECT_EQ(store::parseAdtHeader(header, declared, "t.adt").recordCount, 3u);
    // Being one byte short, one byte over, or one whole record over must each be refused.
    for (const std::uint64_t other : {declared - 1, declared + 1, declared + kTable.recordLength()})
        EXPECT_THROW(store::parseAdtHeader(header, other, "t.adt"), platform::Failure) << other;
}

} // namespace
} // namespace vitrano::testing
