// Staged copies of tables that the point of sale holds open and writes meanwhile, written by a
// process of its own (TableWriter.cpp), with the table format's own declared size.
#include "archive/TableCopy.h"

#include "archive/tests/SalesTable.h"
#include "archive/tests/TableWriterProcess.h"
#include "archive/tests/ZipReading.h"
#include "platform/Failure.h"
#include "store/AdtFormat.h"
#include "tests/support/SandboxRoot.h"
#include "tests/support/SystemAids.h"

#include <gtest/gtest.h>
#include <optional>

namespace vitrano::testing {
namespace {

using archive::copySettledTable;
using archive::TableCopy;
using archive::TableCopyLimits;
using platform::utf8Path;

// The header's 4-byte record count sits here. The header comparison below skips exactly these four
// bytes, since a copy may count fewer records than the live table.
constexpr std::uint32_t kRecordCountAt = archive::kTableRecordCountAt;
// Large enough that a copy takes several of the writer's batches.
constexpr std::uint32_t kSales = 4000;

// The ADT format's size rule is passed to every copy, so the copier can compare a file's length
// with what its header declares.
const archive::DeclaredSize declaredSize = store::adtDeclaredFileSize;

// parseAdtHeader gets the whole file size, so countOf throws when the length does not fit the
// header; the tests use that as the check that a copy is not torn.
std::uint32_t countOf(const std::string& table) {
    return store::parseAdtHeader(table.substr(0, store::AdtHeader::length), table.size(), "copy").recordCount;
}

class TableCopying : public SandboxRoot {
protected:
    TableCopy copy(const std::filesystem::path& target, TableCopyLimits limits) {
        return copySettledTable(utf8Path(source), utf8Path(target), declaredSize, limits);
    }

    // A copy the engine opens (its size is the one its header declares) and whose records are the
    // first ones of the live table, read once the writer has stopped.
    void expectWholeTableOf(const std::string& live, const std::filesystem::path& copyFile) {
        const std::string copied = readFile(copyFile);
        SCOPED_TRACE(utf8Path(copyFile));
        ASSERT_NO_THROW(countOf(copied)) << "the copy is torn";
        const std::uint32_t count = countOf(copied);
        EXPECT_LE(count, countOf(live));
        const std::size_t dataOffset = salesTable().dataOffset();
        // Apart from the record count, the header must match the live table byte for byte.
        EXPECT_EQ(copied.substr(0, kRecordCountAt), live.substr(0, kRecordCountAt));
        EXPECT_EQ(copied.substr(kRecordCountAt + 4, dataOffset - kRecordCountAt - 4),
                  live.substr(kRecordCountAt + 4, dataOffset - kRecordCountAt - 4));
        // Only the copy's length of the live records is compared, so a copy with fewer sales
        // passes as long as its records are a prefix.
        EXPECT_TRUE(
            copied.compare(dataOffset, std::string::npos, live, dataOffset, copied.size() - dataOffset) == 0)
            << "the copy's records are not the live table's first ones";
    }

    const std::filesystem::path source = data / "Vendas.ADT";
};

TEST_F(TableCopying, CopiesOfATableBeingWrittenAreWholeTablesOfItsFirstRecords) {
    writeFile(source, salesTableBytes(kSales, kSales));
    // The writer process appends to source until stop(), and the copies below race it.
    TableWriterProcess writer(source, kSales, "1000");
    std::vector<std::filesystem::path> copies;
    int tries = 0;
    for (int i = 0; i < 12; ++i) {
        copies.push_back(staging / ("Vendas-" + std::to_string(i) + ".ADT"));
        // At most five tries per copy; made.bytes must equal the size of the file left on disk.
        const TableCopy made = copy(copies.back(), {5, std::chrono::milliseconds(5)});
        EXPECT_EQ(made.bytes, std::filesystem::file_size(copies.back()));
        tries += made.tries;
    }
    ASSERT_TRUE(writer.stop());
    // More tries than copies shows that at least one copy saw the table change and tried again.
    EXPECT_GT(tries, 12) << "no copy met a change: the writer did not race them";
    const std::string live = readFile(source);
    // The live table must have grown past its first 4000 sales, or the writer never wrote.
    EXPECT_GT(countOf(live), kSales);
    for (const std::filesystem::path& copyFile : copies)
        expectWholeTableOf(live, copyFile);
}

TEST_F(TableCopying, ATableThatNeverSettlesIsCutToWhatItsHeaderCounts) {
    writeFile(source, salesTableBytes(kSales, kSales));
    TableWriterProcess writer(source, kSales, "0");
    // Each copy the writer lets settle is tried again: on a busy machine it may pause for a whole try.
    std::vector<std::filesystem::path> copies;
    std::optional<TableCopy> cut;
    // The loop stops at the first copy that ran out of tries and was cut to its header; the
    // settled copies made before it are still checked below.
    for (int i = 0; i < 10 && !cut; ++i) {
        copies.push_back(staging / ("Vendas-" + std::to_string(i) + ".ADT"));
        const TableCopy made = copy(copies.back(), {2, std::chrono::milliseconds(1)});
        if (made.cutToHeader)
            cut = made;
    }
    ASSERT_TRUE(writer.stop());
    ASSERT_TRUE(cut) << "the table settled in every copy";
    // With a limit of two tries, a cut copy has used both.
    EXPECT_EQ(cut->tries, 2);
    // The loop ends as soon as a copy is cut, so the cut copy is the last one made and
    // copies.back() is its file.
    EXPECT_EQ(cut->bytes, std::filesystem::file_size(copies.back()));
    const std::string live = readFile(source);
    for (const std::filesystem::path& copyFile : copies)
        expectWholeTableOf(live, copyFile);
}

TEST_F(TableCopying, ATableHeldOpenForWritingIsCopiedAtOnce) {
    writeFile(source, salesTableBytes(kSales, kSales));
    TableWriterProcess pointOfSale(source, kSales, "hold");
    // With default limits, a table only held open and not written settles on the first try and is
    // copied unchanged.
    const TableCopy made = copy(staging / "Vendas.ADT", {});
    EXPECT_EQ(made.tries, 1);
    EXPECT_FALSE(made.cutToHeader);
    EXPECT_EQ(readFile(staging / "Vendas.ADT"), readFile(source));
    EXPECT_TRUE(pointOfSale.stop());
}

// One copy of a file that nothing writes. A content of none means no source; copied of none means
// the copy must throw with failure in its message. tries is the number of reads expected.
struct StillCase {
    std::string name;
    std::optional<std::string> content; // none: no source
    std::string targetFolder;           // below the sandbox root
    std::optional<std::string> copied;  // none: the copy fails
    bool cutToHeader = false;
    int tries = 1;
    std::string failure = {};
};

void PrintTo(const StillCase& still, std::ostream* out) {
    *out << still.name;
}

// The first 500 bytes of a sale record, used as a partial record trailing a table.
const std::string kHalfSale = saleRecord(10).substr(0, 500);

// Files nothing writes meanwhile, tried twice at most.
const std::vector<StillCase> kStillCases = {
    {"PlainFileSettlesAtOnce", "not a table\n" + std::string(3000, 'x'), "Backup",
     "not a table\n" + std::string(3000, 'x')},
    {"WholeTableSettlesAtOnce", salesTableBytes(10, 10), "Backup", salesTableBytes(10, 10)},
    {"EmptyTableSettlesAtOnce", salesTableBytes(0, 0), "Backup", salesTableBytes(0, 0)},
    {"LongerByPartOfARecordIsCut", salesTableBytes(10, 10) + kHalfSale, "Backup", salesTableBytes(10, 10),
     true, 2},
    {"LongerByWholeRecordsIsCut", salesTableBytes(10, 8), "Backup", salesTableBytes(8, 8), true, 2},
    {"ShorterHasItsCountLowered", salesTableBytes(10, 12) + kHalfSale, "Backup", salesTableBytes(10, 10),
     true, 2},
    {"ShorterThanItsFirstRecordStands", salesTableBytes(0, 3).substr(0, 300), "Backup",
     salesTableBytes(0, 3).substr(0, 300), false, 2},
    {"MissingSourceFails", std::nullopt, "Backup", std::nullopt, false, 0, "was not found"},
    {"MissingTargetFolderFails", salesTableBytes(10, 10), "Ausente", std::nullopt, false, 0,
     "cannot be created"},
};

class StillTableCopying : public TableCopying, public ::testing::WithParamInterface<StillCase> {};

// A copy that must fail has to throw a message starting with "Cannot copy <source> to <target>: "
// and must leave no target behind.
TEST_P(StillTableCopying, Copies) {
    const StillCase& still = GetParam();
    if (still.content)
        writeFile(source, *still.content);
    const std::filesystem::path target = root / still.targetFolder / "Vendas.ADT";
    if (!still.copied) {
        try {
            copy(target, {2, std::chrono::milliseconds(1)});
            ADD_FAILURE() << "the copy did not fail";
        } catch (const platform::Failure& failure) {
            const std::string message = failure.what();
            // rfind with position 0 looks only at the start, so a result of 0 means the message
            // begins with the prefix.
            EXPECT_EQ(message.rfind("Cannot copy " + utf8Path(source) + " to " + utf8Path(target) + ": ", 0),
                      0u)
                << message;
            EXPECT_NE(message.find(still.failure), std::string::npos) << message;
        }
        EXPECT_FALSE(std::filesystem::exists(target));
        return;
    }
    // Read before copying, because the copy must carry the source's modification time over.
    const auto sourceTime = std::filesystem::last_write_time(source);
    const TableCopy made = copy(target, {2, std::chrono::milliseconds(1)});
    EXPECT_EQ(readFile(target), *still.copied);
    EXPECT_EQ(made.bytes, still.copied->size());
    EXPECT_EQ(made.cutToHeader, still.cutToHeader);
    EXPECT_EQ(made.tries, still.tries);
    // Whole seconds at least: the coarsest time a file system here keeps.
    EXPECT_LT(std::chrono::abs(std::filesystem::last_write_time(target) - sourceTime),
              std::chrono::seconds(1));
}

// Each case's name becomes its test name, so the names must be unique and valid as identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, StillTableCopying, ::testing::ValuesIn(kStillCases),
                         [](const auto& info) { return info.param.name; });

// A longer earlier copy must leave no tail behind: the target ends as exactly the three-sale
// table.
TEST_F(TableCopying, AnEarlierCopyIsReplacedWhole) {
    writeFile(source, salesTableBytes(3, 3));
    writeFile(staging / "Vendas.ADT", salesTableBytes(20, 20));
    copy(staging / "Vendas.ADT", {});
    EXPECT_EQ(readFile(staging / "Vendas.ADT"), salesTableBytes(3, 3));
}

TEST_F(TableCopying, ACopyCutShortByAFullDiskIsRemoved) {
    // A 1 MiB tmpfs over staging, while 1500 sales with a 995-character text field each need more
    // than that.
    const SmallDisk disk(staging, "1m");
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small tmpfs is not permitted here";
    writeFile(source, salesTableBytes(1500, 1500));
    try {
        copy(staging / "Vendas.ADT", {});
        ADD_FAILURE() << "the copy did not fail";
    } catch (const platform::Failure& failure) {
        EXPECT_NE(std::string(failure.what()).find("No space left on device"), std::string::npos)
            << failure.what();
    }
    // After the failure the partial copy must be gone, not left on the full disk.
    EXPECT_FALSE(std::filesystem::exists(staging / "Vendas.ADT"));
}

} // namespace
} // namespace vitrano::testing
