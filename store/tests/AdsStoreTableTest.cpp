/*
 * Tests the store table on files written by the fixture's writer. Each test opens the table with
 * openTable, which also calls open, or with makeTable, which does not. Reads give the company
 * name, tax id and next backup date of the first active row, and they keep the values read at open
 * until the table is closed and opened again. The advance sets the date to tomorrow by the fake
 * clock and changes only those four bytes of the current file. Changes made to the file while the
 * table is open are kept by the advance and shown by the reads afterwards.
 */
#include "StoreTableFixture.h"
#include "platform/Failure.h"

#include <gtest/gtest.h>

namespace vitrano::testing {
namespace {

using platform::Date;

// Each test gets its own temporary folder, ads.ini alias and fake clock from StoreTableFixture.
class AdsStoreTableTest : public ::testing::Test, public StoreTableFixture {};

// The first three texts are written to the table; the expected fields are what the reads must give
// back. An empty date reads as a default Date and as empty text.
struct StoredValues {
    std::string name;
    std::string company, taxId, nextBackup;
    std::string expectedCompany, expectedTaxId;
    Date expectedDate;
};

class StoreRecordValues : public ::testing::TestWithParam<StoredValues>, public StoreTableFixture {};

TEST_P(StoreRecordValues, ReadsAsStored) {
    const StoredValues& values = GetParam();
    // The fixture also writes a second row, so the test shows that only the first row is read.
    writeStoreRecord(values.company, values.taxId, values.nextBackup);
    auto table = openTable();
    EXPECT_EQ(table->companyName(), values.expectedCompany);
    EXPECT_EQ(table->taxId(), values.expectedTaxId);
    EXPECT_EQ(table->nextBackupDate(), values.expectedDate);
    EXPECT_EQ(table->nextBackupDateText(), values.nextBackup);
}

// The lambda turns each case's name into the test name, so every name must be unique and a valid
// identifier.
INSTANTIATE_TEST_SUITE_P(
    Store, StoreRecordValues,
    ::testing::Values(
        StoredValues{"LatinAccentsAndADate", "Mercado Bom Preço Ltda", "12.345.678/0001-90", "10/12/2026",
                     "Mercado Bom Preço Ltda", "12.345.678/0001-90", Date::fromYmd(2026, 12, 10)},
        StoredValues{"EmptyDate", "Loja", "1", "", "Loja", "1", Date()},
        // Trailing blanks go, leading blanks stay.
        StoredValues{"LeadingAndTrailingBlanks", "  Padaria Pão Quente   ", " 12345678000190  ", "01/07/2008",
                     "  Padaria Pão Quente", " 12345678000190", Date::fromJulianDay(2454649)},
        // Windows-1252 beyond Latin-1, and a full-width field.
        StoredValues{"Windows1252AndAFullField", "Café “Tio João” – €", "123456789012345678", "29/02/2028",
                     "Café “Tio João” – €", "123456789012345678", Date::fromYmd(2028, 2, 29)},
        StoredValues{"NullTexts", "", "", "31/12/2026", "", "", Date::fromYmd(2026, 12, 31)}),
    [](const auto& info) { return info.param.name; });

// The trailing true marks the first row as deleted, so the reads must come from the second row and
// must ignore the third.
TEST_F(AdsStoreTableTest, StoreRecordIsTheFirstActiveRow) {
    storeTableWriter().write(tablePath(), {{{"1", "Apagada", "", "1", "01/01/2020", ""}, true},
                                           {{"2", "Primeira ativa", "", "2", "10/12/2026", ""}},
                                           {{"3", "Segunda ativa", "", "3", "11/12/2026", ""}}});
    auto table = openTable();
    EXPECT_EQ(table->companyName(), "Primeira ativa");
    EXPECT_EQ(table->taxId(), "2");
    EXPECT_EQ(table->nextBackupDateText(), "10/12/2026");
}

// With only a deleted row the reads return empty values instead of failing, while an advance in
// the same state fails with "has no store record".
TEST_F(AdsStoreTableTest, EmptyTableReadsEmptyValues) {
    storeTableWriter().write(tablePath(), {{{"1", "Apagada", "", "1", "01/01/2020", ""}, true}});
    auto table = openTable();
    EXPECT_EQ(table->companyName(), "");
    EXPECT_EQ(table->taxId(), "");
    EXPECT_EQ(table->nextBackupDate(), Date());
    EXPECT_EQ(table->nextBackupDateText(), "");
}

// As Windows finds it: the store table's name in any case.
TEST_F(AdsStoreTableTest, FindsTheStoreTableWhateverTheCaseOfItsName) {
    writeStoreRecord("Loja Maiúscula", "1", "10/12/2026");
    // After the rename the fixture's CadLojas.adt path no longer exists, so both the open and the
    // advance have to find the capitalised file.
    std::filesystem::rename(tablePath(), dataFolder() / "CADLOJAS.ADT");
    auto table = openTable();
    EXPECT_EQ(table->companyName(), "Loja Maiúscula");
    table->advanceNextBackupDate();
    EXPECT_EQ(table->nextBackupDateText(), "11/12/2026");
}

TEST_F(AdsStoreTableTest, ColumnsMatchWithoutRegardToCase) {
    using store::AdtType;
    // The columns differ in case and order from the fixture's layout, and other columns are left
    // out, so the lookup can match by name alone, ignoring case.
    AdtWriter({{"DATABACKUP", AdtType::Date},
               {"razaosocial", AdtType::Character, 20},
               {"Cnpj", AdtType::Character, 14}})
        .write(tablePath(), {{{"10/12/2026", "Loja", "123"}}});
    auto table = openTable();
    EXPECT_EQ(table->nextBackupDateText(), "10/12/2026");
    EXPECT_EQ(table->companyName(), "Loja");
    EXPECT_EQ(table->taxId(), "123");
}

TEST_F(AdsStoreTableTest, ReadsKeepTheValuesOfTheOpeningUntilReopened) {
    writeStoreRecord("Loja", "1", "10/12/2026");
    auto table = openTable();
    // The file is rewritten while the table stays open, and the reads must still show the values
    // from the opening.
    writeStoreRecord("Loja nova", "2", "20/12/2026");
    EXPECT_EQ(table->companyName(), "Loja");
    table->close();
    EXPECT_FALSE(table->isOpen());
    table->open();
    EXPECT_EQ(table->companyName(), "Loja nova");
    EXPECT_EQ(table->nextBackupDateText(), "20/12/2026");
}

TEST_F(AdsStoreTableTest, ReadsOfAClosedTableFail) {
    writeStoreRecord("Loja", "1", "10/12/2026");
    // makeTable does not open the table, so a read and an advance must both throw.
    auto table = makeTable();
    EXPECT_THROW(table->companyName(), platform::Failure);
    EXPECT_THROW(table->advanceNextBackupDate(), platform::Failure);
}

// today is the fake clock's date, stored is the date text written to the record, and expected is
// the text after the advance.
struct Advance {
    std::string name;
    Date today;
    std::string stored;
    std::string expected;
};

class AdvanceNextBackupDate : public ::testing::TestWithParam<Advance>, public StoreTableFixture {};

// Tomorrow by the clock, whatever the record held; only the four bytes of the date change.
TEST_P(AdvanceNextBackupDate, StoresTomorrowAndNothingElse) {
    writeStoreRecord("Mercado Bom Preço Ltda", "12.345.678/0001-90", GetParam().stored);
    clock.set(GetParam().today, 16, 0, 5);
    // The snapshot is taken before the open, so the comparison covers everything that the open and
    // the advance do.
    const std::string before = fileBytes(tablePath());

    auto table = openTable();
    table->advanceNextBackupDate();
    EXPECT_EQ(table->nextBackupDateText(), GetParam().expected);

    const std::string after = fileBytes(tablePath());
    ASSERT_EQ(after.size(), before.size());
    // This is the byte offset of column 4, the date, in row 0. The loop below allows only the four
    // bytes starting there to differ.
    const std::uint64_t dateAt = storeTableWriter().fieldOffset(0, 4);
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (i < dateAt || i >= dateAt + 4) {
            ASSERT_EQ(after[i], before[i]) << "byte " << i << " changed";
        }
    }
    // The four bytes must equal the table encoding of the expected date, parsed back from its
    // text.
    EXPECT_EQ(after.substr(dateAt, 4), store::adtDateBytes(*parseDateText(GetParam().expected)));

    // After a reopen the new date is still read, which shows that it was written to the file and
    // not only held in memory.
    table->close();
    table->open();
    EXPECT_EQ(table->nextBackupDateText(), GetParam().expected);
    EXPECT_EQ(table->companyName(), "Mercado Bom Preço Ltda");
}

// Past, future and empty stored dates all give 11/12/2026, so the stored value plays no part.
// EndOfYear rolls over both the month and the year, and LeapDay checks 28/02/2028 to 29/02/2028.
INSTANTIATE_TEST_SUITE_P(
    Store, AdvanceNextBackupDate,
    ::testing::Values(Advance{"SameDay", Date::fromYmd(2026, 12, 10), "10/12/2026", "11/12/2026"},
                      Advance{"PastDate", Date::fromYmd(2026, 12, 10), "01/07/2008", "11/12/2026"},
                      Advance{"FutureDate", Date::fromYmd(2026, 12, 10), "25/12/2030", "11/12/2026"},
                      Advance{"EmptyDate", Date::fromYmd(2026, 12, 10), "", "11/12/2026"},
                      Advance{"EndOfYear", Date::fromYmd(2026, 12, 31), "31/12/2026", "01/01/2027"},
                      Advance{"LeapDay", Date::fromYmd(2028, 2, 28), "28/02/2028", "29/02/2028"}),
    [](const auto& info) { return info.param.name; });

TEST_F(AdsStoreTableTest, AdvanceWritesTheFirstActiveRowWhenTheFirstIsDeleted) {
    storeTableWriter().write(tablePath(), {{{"1", "Apagada", "", "1", "01/01/2020", ""}, true},
                                           {{"2", "Ativa", "", "2", "10/12/2026", ""}}});
    const std::string before = fileBytes(tablePath());
    openTable()->advanceNextBackupDate();
    const std::string after = fileBytes(tablePath());
    // Row 1 is the first active row. Row 0, which is deleted, keeps its date because every byte
    // before dateAt must match.
    const std::uint64_t dateAt = storeTableWriter().fieldOffset(1, 4);
    EXPECT_EQ(after.substr(0, dateAt), before.substr(0, dateAt));
    EXPECT_EQ(after.substr(dateAt + 4), before.substr(dateAt + 4));
    EXPECT_EQ(after.substr(dateAt, 4), store::adtDateBytes(Date::fromYmd(2026, 12, 11)));
}

// The point-of-sale system changed the record while the table was open: the advance keeps its
// change and the reads show it afterwards.
TEST_F(AdsStoreTableTest, AdvanceKeepsWhatAnotherProgramChangedMeanwhile) {
    writeStoreRecord("Loja", "1", "10/12/2026");
    auto table = openTable();
    // A different writer changes the company and the tax id after the open and before the advance.
    writeStoreRecord("Loja renomeada", "2", "10/12/2026");
    const std::string changed = fileBytes(tablePath());

    table->advanceNextBackupDate();
    EXPECT_EQ(table->companyName(), "Loja renomeada");
    EXPECT_EQ(table->taxId(), "2");
    EXPECT_EQ(table->nextBackupDateText(), "11/12/2026");
    const std::uint64_t dateAt = storeTableWriter().fieldOffset(0, 4);
    // The result must be the changed file with only the date replaced, so the advance patches the
    // current bytes and does not write back the values read at the opening.
    EXPECT_EQ(fileBytes(tablePath()), changed.substr(0, dateAt) +
                                          store::adtDateBytes(Date::fromYmd(2026, 12, 11)) +
                                          changed.substr(dateAt + 4));
}

TEST_F(AdsStoreTableTest, AdvanceGoesAheadWhenTheIndexUsesOtherColumns) {
    writeStoreRecord("Loja", "1", "10/12/2026");
    // DataBackupAnterior starts with DataBackup but is another column, so the index check must
    // match whole column names and the advance goes ahead.
    AdtWriter::writeIndex((dataFolder() / "CadLojas.adi").string(), {"CNPJ", "DataBackupAnterior"});
    auto table = openTable();
    table->advanceNextBackupDate();
    EXPECT_EQ(table->nextBackupDateText(), "11/12/2026");
}

} // namespace
} // namespace vitrano::testing
