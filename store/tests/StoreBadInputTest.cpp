// Bad tables and bad requests: each gives a clear failure and leaves every file of the data
// folder byte for byte as it was.
#include "StoreTableFixture.h"
#include "platform/Failure.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace vitrano::testing {
namespace {

using store::AdtType;
using Files = std::map<std::string, std::string>;

// Maps each regular file's name to its bytes, and leaves subfolders out. Because of the
// error_code, a missing folder gives an empty map instead of throwing.
Files snapshot(const std::filesystem::path& folder) {
    Files files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.is_regular_file())
            files[entry.path().filename().string()] = fileBytes(entry.path());
    return files;
}

// Overwrites bytes.size() bytes at `at` and leaves the rest alone. The size stays the same as long
// as at plus the patch fits.
void patch(const std::filesystem::path& file, std::size_t at, const std::string& bytes) {
    std::string content = fileBytes(file);
    content.replace(at, bytes.size(), bytes);
    writeText(file, content);
}

// Used to put raw 32-bit numbers, such as a record count or a day number, into the file through
// the table's date encoding.
std::string u32(std::uint32_t value) {
    return store::adtDateBytes(platform::Date::fromJulianDay(value));
}

void storeRecord(StoreTableFixture& f) {
    f.writeStoreRecord("Loja", "123", "10/12/2026");
}

// Writes a table with these columns and a single row of values.
void storeTableWith(StoreTableFixture& f, std::vector<AdtWriterColumn> columns,
                    std::vector<std::string> values) {
    AdtWriter(std::move(columns)).write(f.tablePath(), {{std::move(values)}});
}

// Does nothing, so the case tests only the open.
void read(store::StoreTable&) {}
void nextBackupDate(store::StoreTable& table) {
    table.nextBackupDate();
}
void companyName(store::StoreTable& table) {
    table.companyName();
}
void taxId(store::StoreTable& table) {
    table.taxId();
}
void advance(store::StoreTable& table) {
    table.advanceNextBackupDate();
}

// prepare builds the bad folder, operation runs on the table after its open, and expected must
// appear in the failure's message.
struct BadInput {
    std::string name;
    std::function<void(StoreTableFixture&)> prepare;
    std::function<void(store::StoreTable&)> operation; // after a successful open
    std::string expected;                              // in the failure's message
};

class StoreBadInput : public ::testing::TestWithParam<BadInput>, public StoreTableFixture {};

// The snapshot is taken after prepare, so only what the open and the operation do is compared.
TEST_P(StoreBadInput, FailsClearlyAndChangesNothing) {
    GetParam().prepare(*this);
    const Files before = snapshot(dataFolder());
    try {
        // Both the open and the operation sit inside the try, so a failure from either one counts.
        auto table = makeTable();
        table->open();
        GetParam().operation(*table);
        // Reached only if nothing threw.
        FAIL() << "no failure";
    } catch (const platform::Failure& failure) {
        EXPECT_NE(std::string(failure.what()).find(GetParam().expected), std::string::npos) << failure.what();
        // The engine's refusals carry the component's name; the record's own faults are the shop's to mend.
        const bool engine = std::string(failure.what()).starts_with("Table1: ");
        EXPECT_EQ(failure.kind(), engine ? platform::FailureKind::StoreTable : platform::FailureKind::StoreRecord)
            << failure.what();
    }
    // Whichever step failed, every file in the data folder must be unchanged.
    EXPECT_EQ(snapshot(dataFolder()), before);
}

// In the six-column store table the header is 400 bytes and each column descriptor is 200 bytes,
// so the first record starts at 400+6*200=1600. Its deleted byte is at 1600, and 1602 holds the
// marker that makes a record count as having a pending change.
const BadInput badInputs[] = {
    {"MissingTable", [](auto&) {}, read, "Table1: Error 7041: the file '"},
    {"MissingDataFolder",
     [](StoreTableFixture& f) {
         // The alias points at a folder that does not exist.
         writeText(f.applicationFolder() / "ads.ini",
                   "[Databases]\nVITRANO=" + (f.folder / "Nada").string() + "\n");
     },
     read, "Table1: Error 7041"},
    {"FolderInPlaceOfTheTable",
     [](StoreTableFixture& f) { std::filesystem::create_directories(f.tablePath()); }, read,
     "Table1: Error 7008"},
    {"EmptyFile", [](StoreTableFixture& f) { writeText(f.tablePath(), ""); }, read,
     "Table1: Error 7016: '" /* the path follows */},
    {"TruncatedHeader",
     [](StoreTableFixture& f) {
         storeRecord(f);
         // 300 bytes is shorter than the 400-byte header.
         writeText(f.tablePath(), fileBytes(f.tablePath()).substr(0, 300));
     },
     read, "is not a table file of this format"},
    {"TruncatedRecords",
     [](StoreTableFixture& f) {
         storeRecord(f);
         const std::string bytes = fileBytes(f.tablePath());
         // Removing 10 bytes makes the file size disagree with the size that the header declares.
         writeText(f.tablePath(), bytes.substr(0, bytes.size() - 10));
     },
     read, "Table1: Error 7124: the table file '"},
    {"ForeignFile",
     [](StoreTableFixture& f) { writeText(f.tablePath(), "PK\x03\x04" + std::string(3000, 'x')); }, read,
     "is not a table file of this format"},
    {"RecordCountTooHigh", [](StoreTableFixture& f) { storeRecord(f), patch(f.tablePath(), 24, u32(5)); },
     read, "incorrect record count"},
    {"ColumnOutsideTheRecord",
     [](StoreTableFixture& f) { storeRecord(f), patch(f.tablePath(), 400 + 5 * 200 + 131, "\xF0\x01"); },
     read, "Table1: Error 7016: the table file '"},
    {"DescriptorsPastTheFirstRecord",
     [](StoreTableFixture& f) { storeRecord(f), patch(f.tablePath(), 358, std::string("\x32\x00", 2)); },
     read, "column descriptors do not fit"},
    {"InvalidDeletedByte", [](StoreTableFixture& f) { storeRecord(f), patch(f.tablePath(), 1600, "\x07"); },
     read, "Table1: Error 7047"},
    {"MissingTaxIdColumn",
     [](StoreTableFixture& f) {
         storeTableWith(f, {{"RazaoSocial", AdtType::Character, 20}, {"DataBackup", AdtType::Date}},
                        {"Loja", "10/12/2026"});
     },
     taxId, "Table1: Field 'CNPJ' not found"},
    {"MissingDateColumnOnAdvance",
     [](StoreTableFixture& f) {
         storeTableWith(f, {{"RazaoSocial", AdtType::Character, 20}, {"CNPJ", AdtType::Character, 14}},
                        {"Loja", "1"});
     },
     advance, "Table1: Field 'DataBackup' not found"},
    {"DateOutsideTheCalendar",
     [](StoreTableFixture& f) {
         storeTableWith(f, {{"DataBackup", AdtType::Date}}, {"10/12/2026"});
         // One descriptor puts the record at 400+200=600, and the 5-byte prefix puts the date at
         // 605.
         patch(f.tablePath(), 400 + 200 + 5, u32(0x7FFFFFFF)); // the record's date, after its header
     },
     nextBackupDate, "the next backup date (DataBackup) in '"}, // the record's fault, not the engine's
    {"DateColumnOfTextOnRead",
     [](StoreTableFixture& f) {
         // A character column named DataBackup is refused on a read here and on an advance below.
         storeTableWith(f, {{"DataBackup", AdtType::Character, 10}}, {"10/12/2026"});
     },
     nextBackupDate, "Table1: Field 'DataBackup' is not a date"},
    {"DateColumnOfTextOnAdvance",
     [](StoreTableFixture& f) {
         storeTableWith(f, {{"DataBackup", AdtType::Character, 10}}, {"10/12/2026"});
     },
     advance, "Table1: Field 'DataBackup' is not a date"},
    {"DateColumnOfIntegers",
     [](StoreTableFixture& f) {
         storeTableWith(f, {{"DataBackup", AdtType::Integer}}, {"2461385"});
     },
     advance, "Table1: Field 'DataBackup' is not a date"},
    {"CompanyColumnOfIntegers",
     [](StoreTableFixture& f) {
         storeTableWith(f, {{"RazaoSocial", AdtType::Integer}}, {"7"});
     },
     companyName, "Table1: Field 'RazaoSocial' is not a character column"},
    {"AdvanceInAnEmptyTable", [](StoreTableFixture& f) { storeTableWriter().write(f.tablePath(), {}); },
     advance, "has no store record"},
    {"AdvanceWithEveryRowDeleted",
     [](StoreTableFixture& f) {
         // The only row is deleted, so no store record is left to advance.
         storeTableWriter().write(f.tablePath(), {{{"1", "Loja", "", "1", "10/12/2026", ""}, true}});
     },
     advance, "has no store record"},
    {"AdvanceOfARecordWithAPendingChange",
     [](StoreTableFixture& f) { storeRecord(f), patch(f.tablePath(), 1600 + 2, "\x01"); }, advance,
     "Table1: Error 5035: record 1 of '"},
    {"AdvanceWhenTheIndexUsesTheDate",
     [](StoreTableFixture& f) {
         storeRecord(f);
         // The index expressions name DataBackup itself, so the advance would leave the index
         // stale and is refused.
         AdtWriter::writeIndex((f.dataFolder() / "CadLojas.adi").string(), {"CNPJ", "DataBackup"});
     },
     advance, "uses the column 'DataBackup'"},
    {"AdvanceWhenTheIndexFileNameIsInCapitals",
     [](StoreTableFixture& f) {
         storeRecord(f);
         // The index is found under a capitalised file name, and the column still counts when it
         // appears upper-cased inside a function.
         AdtWriter::writeIndex((f.dataFolder() / "CADLOJAS.ADI").string(), {"DTOS(DATABACKUP)"});
     },
     advance, "would leave the index stale"},
    {"AliasNamingDbfTables",
     [](StoreTableFixture& f) {
         storeRecord(f);
         // The fixture's alias ends in ";A". With ";n" the alias is refused as naming NTX tables.
         writeText(f.applicationFolder() / "ads.ini",
                   "[Databases]\nVITRANO=" + f.dataFolder().string() + ";n\n");
     },
     read, "Table1: the alias VITRANO names NTX tables"},
};

// Each case's name becomes the test name.
INSTANTIATE_TEST_SUITE_P(Store, StoreBadInput, ::testing::ValuesIn(badInputs),
                         [](const auto& info) { return info.param.name; });

} // namespace
} // namespace vitrano::testing
