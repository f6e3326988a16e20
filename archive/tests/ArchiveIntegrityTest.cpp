// What makes an archive trustworthy before it is used: every entry read back, tables against their
// own header, inner archives against the files checked before; and a day's archive never replaced
// by a later one that lacks more files.
#include "archive/ArchiveBuilder.h"
#include "tests/support/FailureOf.h"
#include "archive/ArchiveCheck.h"
#include "archive/Completeness.h"
#include "archive/ZipWriter.h"
#include "archive/tests/SalesTable.h"
#include "archive/tests/TableWriterProcess.h"
#include "archive/tests/ZipReading.h"
#include "platform/Failure.h"
#include "store/AdtFormat.h"
#include "store/tools/AdtWriter.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeStoreTable.h"
#include "tests/support/RecordingDesktop.h"
#include "tests/support/SandboxRoot.h"
#include "tests/support/SystemAids.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace vitrano::testing;
using vitrano::archive::checkArchive;
using vitrano::archive::CheckedFile;
using vitrano::archive::FinalArchive;
using vitrano::platform::utf8Path;

namespace {

// The final archive name for the fixture's day and the fake store's default company.
const std::string kFinal = "BACKUP_Vitrano_10122026_MercadoBomPreçoLtda.zip";
const std::filesystem::path kFinalFile = vitrano::platform::fsPath(kFinal);

// An ADT table with a character column, a double column and the given number of records, so its
// header declares a size the check can compare with its bytes.
std::string productsTable(int records) {
    const AdtWriter writer(
        {{"Produto", vitrano::store::AdtType::Character, 40}, {"Valor", vitrano::store::AdtType::Double}});
    std::vector<AdtWriterRow> rows;
    for (int i = 0; i < records; ++i)
        rows.push_back({{"Produto " + std::to_string(i), std::to_string(i) + ".5"}});
    return writer.bytes(rows);
}

class ArchiveCheck : public SandboxRoot {
protected:
    // Writes a zip of the given files into the staging folder with ZipWriter and returns its UTF-8
    // path.
    std::string zipOf(const std::string& name, const std::vector<std::filesystem::path>& files) {
        std::vector<std::string> paths;
        for (const auto& file : files)
            paths.push_back(utf8Path(file));
        const std::string archive = utf8Path(staging / name);
        vitrano::archive::ZipWriter().add(archive, paths);
        return archive;
    }
    // The message checkArchive fails with; empty when it passes.
    std::string failureOf(const std::string& archive, const std::map<std::string, CheckedFile>& nested = {}) {
        try {
            checkArchive(archive, vitrano::store::adtDeclaredFileSize, nested, [] {});
        } catch (const vitrano::platform::Failure& failure) {
            return failure.what();
        }
        return {};
    }
};

TEST_F(ArchiveCheck, PassesASoundArchiveAndTellsTheFilesOwnSizeAndCrc) {
    writeFile(data / "Vendas.ADT", productsTable(500));
    writeFile(data / "Notas.ADM", noiseContent(200'000));
    const std::string archive = zipOf("DADOS.zip", {data / "Vendas.ADT", data / "Notas.ADM"});
    const CheckedFile checked = checkArchive(archive, vitrano::store::adtDeclaredFileSize, {}, [] {});
    const std::string bytes = readFile(archive);
    // The size and CRC returned belong to the archive file as a whole; the CRC is zlib's crc32
    // over all its bytes, starting from 0.
    EXPECT_EQ(checked.size, bytes.size());
    EXPECT_EQ(checked.crc,
              crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Each fault as it would reach the server without the check.
TEST_F(ArchiveCheck, NamesTheEntryAtFault) {
    const std::string table = productsTable(300);
    // Each case builds a faulty archive, gives the inner archives expected inside it and names the
    // text the failure must contain.
    const struct {
        const char* fault;
        std::function<std::string()> make; // the archive, with its fault
        std::map<std::string, CheckedFile> nested;
        std::string expected; // in the message
    } cases[] = {
        {"a torn table: more records than its header counts",
         [&] {
             // Sixty-four bytes past the table's end: the header still declares table.size(), so
             // the message gives both numbers.
             writeFile(data / "Vendas.ADT", table + std::string(64, 'x'));
             return zipOf("torn.zip", {data / "Vendas.ADT"});
         },
         {},
         "entry Vendas.ADT: the table holds " + std::to_string(table.size() + 64) +
             " bytes, its header declares " + std::to_string(table.size())},
        {"a byte of the compressed data changed",
         [&] {
             writeFile(data / "Vendas.ADT", table);
             const std::string archive = zipOf("flipped.zip", {data / "Vendas.ADT"});
             std::string bytes = readFile(archive);
             // Flipping one bit in the middle byte damages the compressed data of the only entry;
             // the reason that follows the entry name is not pinned down here.
             bytes[bytes.size() / 2] ^= 0x20;
             writeFile(archive, bytes);
             return archive;
         },
         {},
         "entry Vendas.ADT: "},
        {"an inner archive that is not the one checked before",
         [&] {
             // The size matches the expected 1000, but the expected CRC is not this file's.
             writeFile(data / "DADOS.zip", noiseContent(1000));
             return zipOf("final.zip", {data / "DADOS.zip"});
         },
         {{"DADOS.zip", CheckedFile{1000, 12345}}},
         "entry DADOS.zip: it is not the archive checked before"},
        {"an inner archive missing",
         [&] {
             // The expectation names DADOS.zip, but the archive holds only XML.zip.
             writeFile(data / "XML.zip", noiseContent(1000));
             return zipOf("final-without-tables.zip", {data / "XML.zip"});
         },
         {{"DADOS.zip", CheckedFile{1000, 12345}}},
         "the entry DADOS.zip is missing"},
        {"no archive at all",
         [&] {
             // A few bytes that begin like a zip but are no complete archive.
             writeFile(staging / "cut.zip", "PK\x03\x04 cut short");
             return utf8Path(staging / "cut.zip");
         },
         {},
         "it cannot be opened"},
    };
    for (const auto& c : cases) {
        const std::string archive = c.make();
        const std::string failure = failureOf(archive, c.nested);
        // Every failure opens with the archive's path and the same phrase, before the cause.
        EXPECT_TRUE(failure.starts_with("The archive " + archive + " failed its check: "))
            << c.fault << ": " << failure;
        EXPECT_NE(failure.find(c.expected), std::string::npos) << c.fault << ": " << failure;
    }
}

TEST_F(ArchiveCheck, ALaterArchiveReplacesOnlyOneThatLacksAsManyFilesOrMore) {
    // Builds a one-file archive whose comment records how many files it lacks; with no count, the
    // comment is left empty.
    const auto archiveLacking = [&](const std::string& name, std::optional<std::size_t> lacking) {
        writeFile(data / "a.txt", "a");
        const std::string path = utf8Path(staging / name);
        vitrano::archive::ZipWriter().add(path, {utf8Path(data / "a.txt")}, nullptr,
                                          lacking ? vitrano::archive::completenessComment(*lacking) : "");
        return path;
    };
    const std::string complete = archiveLacking("complete.zip", 0), one = archiveLacking("one.zip", 1),
                      two = archiveLacking("two.zip", 2),
                      unmarked = archiveLacking("unmarked.zip", std::nullopt),
                      missing = utf8Path(staging / "missing.zip");
    writeFile(staging / "broken.zip", "not an archive");
    const std::string broken = utf8Path(staging / "broken.zip");
    using vitrano::archive::atLeastAsComplete;
    // atLeastAsComplete(a, b) holds when a lacks no more files than b. One against two passes (1 ≤
    // 2), two against one fails, and equal counts pass.
    EXPECT_TRUE(atLeastAsComplete(complete, one));
    EXPECT_TRUE(atLeastAsComplete(one, two));
    EXPECT_TRUE(atLeastAsComplete(one, one));
    EXPECT_FALSE(atLeastAsComplete(two, one));
    EXPECT_FALSE(atLeastAsComplete(one, complete));
    EXPECT_FALSE(atLeastAsComplete(one, unmarked)) << "an archive that does not tell is taken as complete";
    EXPECT_TRUE(atLeastAsComplete(complete, unmarked));
    // A missing or unreadable second archive never wins: any archive counts as at least as
    // complete as it.
    EXPECT_TRUE(atLeastAsComplete(one, missing));
    EXPECT_TRUE(atLeastAsComplete(two, broken));
    // filesLeftOutOf reads the count back from the archive's comment.
    EXPECT_EQ(vitrano::archive::filesLeftOutOf(two), 2u);
}

// A store selling on 10/12/2026, and the builder working for it.
class DaysArchive : public SandboxRoot {
protected:
    // Two tables and one receipt, so a complete run lacks nothing.
    DaysArchive() {
        table.folder = data.string();
        table.opened = true;
        std::filesystem::create_directory(data / "XML");
        writeFile(data / "Vendas.ADT", productsTable(200));
        writeFile(data / "Clientes.ADT", productsTable(20));
        writeFile(data / "XML" / "a.xml", "<CFe/>");
    }
    void runStages() {
        builder.writeTablesArchive();
        builder.cleanStagedTables();
        builder.writeReceiptsArchive();
        builder.writeFinalArchive();
    }

    RecordingDesktop desktop;
    FakeClock clock;
    FakeStoreTable table;
    // Kept as a member so the second builder in the last test can serve the same shop.
    vitrano::archive::ShopSource shop{[this] { return table.dataFolder(); },
                                      [this] { return table.companyName(); }};
    // These tests do not observe the steps.
    vitrano::archive::ArchiveBuilder builder{shop, [](vitrano::archive::ArchiveStep) {}, desktop.eventLoop(),
                                             clock, vitrano::store::adtDeclaredFileSize};
};

TEST_F(DaysArchive, ALaterRunThatCannotReadATableKeepsTheCompleteArchiveByteForByte) {
    runStages();
    ASSERT_EQ(builder.finalArchive(), FinalArchive::ThisRuns);
    // The complete run records zero files left out in its archive.
    EXPECT_EQ(vitrano::archive::filesLeftOutOf(utf8Path(staging / kFinalFile)), 0u);
    const std::string complete = readFile(staging / kFinalFile);

    std::filesystem::remove(data / "Clientes.ADT");
    // The FIFO takes the table's place, so the next run cannot copy it and lacks one file.
    if (!makeFifo(data / "Clientes.ADT"))
        GTEST_SKIP() << "no FIFO can be made here";
    runStages();
    EXPECT_EQ(vitrano::testing::textsOf(builder.leftOut()).size(), 1u);
    // One file lacking against none: the earlier archive keeps the name, byte for byte.
    EXPECT_EQ(builder.finalArchive(), FinalArchive::EarlierMoreComplete);
    EXPECT_EQ(readFile(staging / kFinalFile), complete);
    EXPECT_EQ(folderContents(staging), (std::vector<std::string>{kFinal, "DADOS.zip", "XML.zip"}))
        << "this run's final archive is gone; the run removes the intermediate ones";

    // Once the table reads again, the new complete archive takes the name.
    std::filesystem::remove(data / "Clientes.ADT");
    // Twenty-one records, so the new archive's bytes differ from those of the kept one.
    writeFile(data / "Clientes.ADT", productsTable(21));
    runStages();
    EXPECT_EQ(builder.finalArchive(), FinalArchive::ThisRuns);
    EXPECT_NE(readFile(staging / kFinalFile), complete);
}

// The staging folder lost the day's complete archive (deleted by hand, quarantined); the data folder
// keeps its copy: that one comes back under the final name, never this run's that lacks a table.
TEST_F(DaysArchive, TheDataFoldersCopyOfTheDaysArchiveStandsInForTheOneTheStagingFolderLost) {
    runStages();
    ASSERT_EQ(builder.finalArchive(), FinalArchive::ThisRuns);
    const std::string complete = readFile(staging / kFinalFile);
    // From here on, the day's archive survives only in the data folder.
    std::filesystem::copy_file(staging / kFinalFile, data / kFinalFile);
    std::filesystem::remove(staging / kFinalFile);

    std::filesystem::remove(data / "Clientes.ADT");
    if (!makeFifo(data / "Clientes.ADT"))
        GTEST_SKIP() << "no FIFO can be made here";
    runStages();
    EXPECT_EQ(builder.finalArchive(), FinalArchive::EarlierMoreComplete);
    // The data folder's complete copy is put back under the final name in the staging folder,
    // instead of this run's archive, which lacks a table.
    EXPECT_EQ(readFile(staging / kFinalFile), complete);
    EXPECT_EQ(readFile(data / kFinalFile), complete) << "the data folder's copy is only read";
    EXPECT_EQ(folderContents(staging), (std::vector<std::string>{kFinal, "DADOS.zip", "XML.zip"}));
}

TEST_F(DaysArchive, AnIncompleteArchiveStillTakesTheNameWhenNothingBetterIsThere) {
    // No earlier archive exists, so this run's archive takes the name even though it lacks the
    // FIFO table.
    if (!makeFifo(data / "Caixa.ADT"))
        GTEST_SKIP() << "no FIFO can be made here";
    runStages();
    EXPECT_EQ(builder.finalArchive(), FinalArchive::ThisRuns);
    EXPECT_EQ(vitrano::archive::filesLeftOutOf(utf8Path(staging / kFinalFile)), 1u);
    EXPECT_FALSE(vitrano::testing::textOf(builder.archiveFailure())) << "a file left out is no archive failure";
}

// A receipts archive that cannot be written lacks every receipt, not one file: the final archive
// without it never replaces one of the day that lacks fewer.
TEST_F(DaysArchive, AFailedReceiptsArchiveCountsEveryReceiptItLacks) {
    writeFile(data / "XML" / "b.xml", "<CFe/>");
    writeFile(data / "XML" / "c.xml", "<CFe/>");
    // An earlier final archive of the day that declares two files lacking.
    vitrano::archive::ZipWriter().add(utf8Path(staging / kFinalFile), {utf8Path(data / "Clientes.ADT")},
                                      nullptr, vitrano::archive::completenessComment(2));
    const std::string earlier = readFile(staging / kFinalFile);
    std::filesystem::create_directory(staging / "XML.zip"); // in the way of the receipts archive
    runStages();
    EXPECT_NE(vitrano::testing::textOf(builder.archiveFailure())->find("XML.zip"), std::string::npos) << *vitrano::testing::textOf(builder.archiveFailure());
    // The failed receipts archive counts all three receipts as lacking; three against the earlier
    // two keeps the earlier archive.
    EXPECT_EQ(builder.finalArchive(), FinalArchive::EarlierMoreComplete);
    EXPECT_EQ(readFile(staging / kFinalFile), earlier);
}

// The point of sale appends sales through the whole backup: the table in the tables archive is one the
// engine opens, holding the first records of the live table.
TEST_F(DaysArchive, ATableTheShopKeepsWritingIsArchivedWholeAsAPrefixOfTheLiveOne) {
    constexpr std::uint32_t kSales = 2000;
    const std::filesystem::path sales = data / "Vendas.ADT";
    writeFile(sales, salesTableBytes(kSales, kSales));
    // A second builder with one more constructor argument, sharing the fixture's shop, event loop
    // and clock.
    vitrano::archive::ArchiveBuilder racing{
        shop,  [](vitrano::archive::ArchiveStep) {}, desktop.eventLoop(),
        clock, vitrano::store::adtDeclaredFileSize,  {2, std::chrono::milliseconds(1)}};
    // Keeps writing to the live table while the tables stage copies it.
    TableWriterProcess writer(sales, kSales, "0");
    racing.writeTablesArchive();
    // stop() must report success, and the read-back check must have passed.
    ASSERT_TRUE(writer.stop());
    ASSERT_EQ(vitrano::testing::textOf(racing.archiveFailure()), std::nullopt) << "the read-back passed";

    const std::string archived = entriesByName(staging / "DADOS.zip").at("Vendas.ADT").content;
    const std::string live = readFile(sales);
    // The archived table is whole: its size equals the size its own header declares.
    EXPECT_EQ(vitrano::store::adtDeclaredFileSize(archived), archived.size());
    const std::size_t records = vitrano::testing::salesTable().dataOffset();
    // Past the records' offset, the archived table holds more than kSales − 1 records' worth of
    // bytes, and it is never longer than the live table.
    ASSERT_GT(archived.size(),
              records + std::size_t{kSales - 1} * vitrano::testing::salesTable().recordLength());
    ASSERT_LE(archived.size(), live.size());
    // The comparison starts at the records' offset and so skips the header, which may differ
    // between the archived and the live table.
    EXPECT_TRUE(archived.compare(records, std::string::npos, live, records, archived.size() - records) == 0)
        << "the archived records are the live table's first ones";
}

} // namespace
