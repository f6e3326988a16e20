/*
 * Exercises ArchiveBuilder's four stages against a sandbox with a data folder and a staging
 * folder: the tables archive DADOS.zip, the cleanup of staged table copies, the receipts archive
 * XML.zip and the final archive that stores both. Each fixture test calls the stages in a run's
 * order, then reads the written zips back and checks entry names, contents and compression
 * methods. A RecordingDesktop supplies the event loop, counts its pumps, runs callbacks at chosen
 * pumps and records message boxes; FakeStoreTable supplies the data folder and the company name.
 * Failures are checked through leftOut(), archiveFailure(), finalArchive() and a thrown Failure or
 * SilentAbort. Two further suites check finalArchiveName on its own.
 */
#include "archive/ArchiveBuilder.h"
#include "tests/support/FailureOf.h"

#include "archive/tests/ZipReading.h"
#include "platform/Failure.h"
#include "store/AdtFormat.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeStoreTable.h"
#include "tests/support/RecordingDesktop.h"
#include "tests/support/SandboxRoot.h"
#include "tests/support/SystemAids.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <set>

using namespace vitrano::testing;
using vitrano::archive::ArchiveBuilder;
using vitrano::archive::finalArchiveName;
using vitrano::archive::stepName;
using vitrano::platform::Date;
using Names = std::vector<std::string>;

namespace {

// The final archive name that the fixture's fake clock and FakeStoreTable's default company give;
// kFinalFile is the same name as a filesystem path made by fsPath, which the tests use to reach
// the file.
const std::string kFinal = "BACKUP_Vitrano_10122026_MercadoBomPreçoLtda.zip";
const std::filesystem::path kFinalFile = vitrano::platform::fsPath(kFinal);

// A store in its own data folder on 10/12/2026, and the builder working for it.
class ArchiveBuilding : public SandboxRoot {
protected:
    // The fake table serves the sandbox data folder as an opened store. The XML receipts folder
    // exists by default, so tests that need no receipts folder remove it themselves.
    ArchiveBuilding() {
        table.folder = data.string();
        table.opened = true;
        std::filesystem::create_directory(data / "XML");
    }

    // A run's stage order: cleanup sits between the tables and receipts stages, so by the final
    // stage the staging folder holds only archives.
    void runStages() {
        builder.writeTablesArchive();
        builder.cleanStagedTables();
        builder.writeReceiptsArchive();
        builder.writeFinalArchive();
    }
    // The name is relative to the data folder and may lead into a subfolder, as "XML/a.xml" does.
    void put(const std::string& name, const std::string& content) { writeFile(data / name, content); }
    // The entries of an archive inside the final archive.
    std::vector<ZipEntry> innerArchive(const std::string& name) const {
        // readZip takes a path, so the entry's bytes are first written to a file under the sandbox
        // root, outside both the staging and the data folder.
        const std::filesystem::path copy = root / ("inner-" + name);
        writeFile(copy, entriesByName(staging / kFinalFile).at(name).content);
        return readZip(copy);
    }
    // Notes the step under way at each of the first pumps of the event loop.
    std::vector<std::string>& stepAtPumps(int pumps) {
        // For pumps 1 up to the count, registers a callback that records the last step begun, or
        // an empty string before any step. The returned reference fills while a stage runs, so
        // callers keep it and compare after the stage. Pumps past the count record nothing, which
        // lets a test ask for one pump more and so show that no extra pump took place.
        for (int pump = 1; pump <= pumps; ++pump)
            desktop.atPump(pump, [this] { pumpSteps.push_back(steps.empty() ? "" : steps.back()); });
        return pumpSteps;
    }

    // Members are initialised in declaration order, and builder's initialiser refers to desktop,
    // clock and table, so these must stay above it.
    RecordingDesktop desktop;
    FakeClock clock;
    FakeStoreTable table;
    Names steps; // begun, in order
    // The shop source reads the fake table through lambdas on each call. A test may therefore
    // change table.folder, razaoSocial or failOn after construction, and the next stage sees the
    // change. Each step begun is appended to steps by name.
    ArchiveBuilder builder{{[this] { return table.dataFolder(); }, [this] { return table.companyName(); }},
                           [this](vitrano::archive::ArchiveStep step) { steps.push_back(stepName(step)); },
                           desktop.eventLoop(),
                           clock,
                           vitrano::store::adtDeclaredFileSize};
    std::vector<std::string> pumpSteps;
};

// The refusal must see through a trailing "." and, where links can be made, a folder link. For
// every spelling, both the tables stage and the cleanup throw, the staged tables stay byte for
// byte, and no DADOS.zip appears.
TEST_F(ArchiveBuilding, ADataFolderThatIsTheStagingFolderIsRefusedAndKeepsItsTables) {
    std::vector<std::filesystem::path> folders = {staging, staging / "."};
    std::error_code noLinks; // where no link to a folder can be made, that case is left out
    // The error_code overload reports a failure to create the link instead of throwing it.
    std::filesystem::create_directory_symlink(staging, root / "LinkToBackup", noLinks);
    if (!noLinks)
        folders.push_back(root / "LinkToBackup");
    for (const std::filesystem::path& folder : folders) {
        table.folder = folder.string();
        // Written again for each spelling, so every pass starts from the same files.
        writeFile(staging / "Clientes.ADT", "the shop's customers");
        writeFile(staging / "Clientes.ADI", "their index");
        EXPECT_THROW(builder.writeTablesArchive(), vitrano::platform::Failure) << folder;
        EXPECT_THROW(builder.cleanStagedTables(), vitrano::platform::Failure) << folder;
        EXPECT_EQ(readFile(staging / "Clientes.ADT"), "the shop's customers") << folder;
        EXPECT_EQ(readFile(staging / "Clientes.ADI"), "their index") << folder;
        EXPECT_FALSE(std::filesystem::exists(staging / "DADOS.zip")) << folder;
    }
}

TEST_F(ArchiveBuilding, PacksTablesWithoutCepTablesThenXmlThenBothIntoTheFinalArchive) {
    const std::string clientes = tableContent(300000), indice = tableContent(40000, 3),
                      memo = tableContent(900, 5);
    put("Clientes.ADT", clientes);
    put("Clientes.ADI", indice);
    put("Clientes.ADM", memo);
    // CEP tables under their exact names must be left out of the tables archive.
    put("Cep_SP.ADT", "cep");
    put("Cep_SP.adi", "cep index");
    put("XML/CFe3526.xml", "<CFe/>");
    const auto& seen = stepAtPumps(5);

    builder.writeTablesArchive();
    EXPECT_EQ(seen, (Names{"tables *.ADT", "tables *.ADT", "tables *.ADI", "tables *.ADI", "tables *.ADM"}))
        << "one pump per directory entry (Cep_SP.ADT, Clientes.ADT, Cep_SP.adi, Clientes.ADI, Clientes.ADM)";
    // Any pumps beyond the five directory pumps come from the compression.
    EXPECT_GT(desktop.pumps(), 5) << "the event loop also runs during the compression";
    const auto tables = readZip(staging / "DADOS.zip");
    // Three entries, with no Cep_SP table among them. They come in the order of the extension
    // passes ADT, ADI, ADM, and each is deflated with its bytes intact.
    ASSERT_EQ(tables.size(), 3u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Clientes.ADT", clientes}, {"Clientes.ADI", indice}, {"Clientes.ADM", memo}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(tables[i].name, expected[i].first);
        EXPECT_EQ(tables[i].method, ZIP_CM_DEFLATE);
        EXPECT_EQ(tables[i].content, expected[i].second);
    }

    builder.cleanStagedTables();
    EXPECT_EQ(folderContents(staging), Names{"DADOS.zip"}) << "no staged copy stays behind";
    builder.writeReceiptsArchive();
    // finalArchivePath follows the stages: after the receipts stage it names XML.zip, and after
    // the final stage it names the final archive.
    EXPECT_EQ(builder.finalArchivePath(), (staging / "XML.zip").string());
    builder.writeFinalArchive();

    // Compared as UTF-8 because the company part of the name holds a non-ASCII character.
    EXPECT_EQ(builder.finalArchivePath(), vitrano::platform::utf8Path(staging / kFinalFile));
    const auto final = readZip(staging / kFinalFile);
    ASSERT_EQ(final.size(), 2u);
    // The inner archives are stored, not deflated again, and each equals its staged zip byte for
    // byte; the tables archive comes before the receipts archive.
    for (const auto& [entry, name] : {std::pair{final[0], "DADOS.zip"}, std::pair{final[1], "XML.zip"}}) {
        EXPECT_EQ(entry.name, name);
        EXPECT_EQ(entry.method, ZIP_CM_STORE);
        EXPECT_EQ(entry.content, readFile(staging / name));
    }
    EXPECT_EQ(entryNames(staging / "XML.zip"), Names{"CFe3526.xml"});
    // The final stage begins no step of its own, so the last step named is the receipts one, and
    // the cleanup has a single step.
    EXPECT_EQ(steps, (Names{"tables *.ADT", "tables *.ADI", "tables *.ADM", "cleanup", "receipts"}));
    EXPECT_TRUE(desktop.boxes().empty());
}

TEST_F(ArchiveBuilding, ArchivedTablesKeepTheirModificationTime) {
    put("Clientes.ADT", "c");
    const std::time_t lastSale = 1'795'000'000; // an afternoon in November 2026
    std::filesystem::last_write_time(
        data / "Clientes.ADT",
        std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(lastSale)));
    // The entry's time must come from the table's modification time, not from the moment of
    // copying.
    builder.writeTablesArchive();
    const std::time_t archived = readZip(staging / "DADOS.zip").at(0).modified;
    EXPECT_LE(std::abs(archived - lastSale), 2) << "zip times have a two-second resolution";
}

TEST_F(ArchiveBuilding, LeavesOutCepTablesOnlyUnderTheirExactNames) {
    // If writing case.txt makes CASE.TXT exist, the file system folds case and the exact-name rule
    // cannot be tested.
    put("case.txt", "");
    if (std::filesystem::exists(data / "CASE.TXT"))
        GTEST_SKIP() << "names that differ only in case are one file on this file system";
    std::filesystem::remove(data / "case.txt");
    // The flag tells whether the file must be archived; only the five marked false are left out. A
    // case change in the prefix or state keeps the table, and so do an unknown state code such as
    // XX and a longer one such as SPA. Cep_SP.ADI is kept while Cep_SP.adi is left out, so the
    // extension's exact case counts too.
    const std::vector<std::pair<std::string, bool>> files = {
        {"Cep_SP.ADT", false}, {"Cep_SP.adi", false}, {"Cep_SP.ADM", false}, {"Cep_AC.ADT", false},
        {"Cep_TO.ADM", false}, {"Cep_SP.ADI", true},  {"CEP_SP.ADT", true},  {"Cep_SP.adt", true},
        {"cep_sp.ADT", true},  {"Cep_sp.ADT", true},  {"Cep_XX.ADT", true},  {"Cep_RJ.adm", true},
        {"Cep_RJ.Adi", true},  {"Cep_SPA.ADT", true}, {"produtos.adt", true}};
    std::set<std::string> archived;
    for (const auto& [name, kept] : files) {
        put(name, "table " + name);
        if (kept)
            archived.insert(name);
    }
    builder.writeTablesArchive();
    const auto names = entryNames(staging / "DADOS.zip");
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), archived);
    // The size check catches a duplicate entry, which the set comparison would hide.
    EXPECT_EQ(names.size(), archived.size());
}

TEST_F(ArchiveBuilding, PassesOverFoldersNamedLikeTablesOrReceipts) {
    put("Clientes.ADT", "c");
    std::filesystem::create_directory(data / "Old.ADT");
    writeFile(data / "Old.ADT" / "Velha.ADT", "old");
    std::filesystem::create_directory(data / "XML" / "Antigas.xml");
    put("XML/a.xml", "a");
    runStages();
    EXPECT_EQ(entryNames(staging / "DADOS.zip"), Names{"Clientes.ADT"});
    EXPECT_EQ(entryNames(staging / "XML.zip"), Names{"a.xml"});
    EXPECT_TRUE(std::filesystem::is_directory(data / "Old.ADT"));
    EXPECT_TRUE(desktop.boxes().empty());
}

TEST_F(ArchiveBuilding, PacksTheReceiptsInPlaceUnderTheirBareNames) {
    put("Clientes.ADT", "c");
    const std::string first = "<CFe>" + tableContent(20000) + "</CFe>", second = "<CFe>segunda</CFe>";
    put("XML/CFe35261212345678000190590001.xml", first);
    // The upper-case .XML extension still counts as a receipt, while the .txt file is skipped.
    put("XML/CFE35261212345678000190590002.XML", second);
    put("XML/leia-me.txt", "not a receipt");
    builder.writeTablesArchive();
    builder.cleanStagedTables();
    builder.writeReceiptsArchive();

    const auto entries = readZip(staging / "XML.zip");
    ASSERT_EQ(entries.size(), 2u);
    // Entries carry the bare file name, without the XML/ folder prefix.
    EXPECT_EQ(entries[0].name, "CFe35261212345678000190590001.xml");
    EXPECT_EQ(entries[0].content, first);
    EXPECT_EQ(entries[1].name, "CFE35261212345678000190590002.XML");
    EXPECT_EQ(entries[1].content, second);
    EXPECT_EQ(entries[0].method, ZIP_CM_DEFLATE);
    EXPECT_EQ(folderContents(staging), (Names{"DADOS.zip", "XML.zip"})) << "receipts are not copied";
}

TEST_F(ArchiveBuilding, WithoutReceiptsThereIsNoXmlArchive) {
    put("Clientes.ADT", "c");
    // The whole stage sequence runs twice in one fixture: first with an empty XML folder, then
    // with none. steps piles up across both runs, so only its last element is checked.
    for (bool withFolder : {true, false}) {
        if (!withFolder)
            std::filesystem::remove(data / "XML");
        runStages();
        EXPECT_FALSE(std::filesystem::exists(staging / "XML.zip"));
        EXPECT_EQ(entryNames(staging / kFinalFile), Names{"DADOS.zip"});
        EXPECT_TRUE(desktop.boxes().empty()) << "an XML archive that is missing is left out silently";
        EXPECT_EQ(steps.back(), "receipts");
    }
}

TEST_F(ArchiveBuilding, AddsTheReceiptsToAnXmlArchiveLeftByAnEarlierRun) {
    put("XML/Antiga.xml", "antiga");
    put("XML/Atual.xml", "versão anterior");
    // Only the receipts stage runs, twice; the second run updates the earlier XML.zip instead of
    // starting over.
    builder.writeReceiptsArchive();
    std::filesystem::remove(data / "XML" / "Antiga.xml");
    put("XML/Atual.xml", "versão atual");
    put("XML/Nova.xml", "nova");

    builder.writeReceiptsArchive();
    const auto entries = entriesByName(staging / "XML.zip");
    // Three entries: Antiga.xml stays though its file is gone, Atual.xml takes the new content,
    // and Nova.xml is added.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries.at("Antiga.xml").content, "antiga");
    EXPECT_EQ(entries.at("Atual.xml").content, "versão atual");
    EXPECT_EQ(entries.at("Nova.xml").content, "nova");
}

TEST_F(ArchiveBuilding, ASecondRunOnTheSameDayReplacesTheFinalArchivesEntries) {
    put("Clientes.ADT", "primeira");
    put("XML/a.xml", "a");
    runStages();
    put("Clientes.ADT", "segunda");
    put("XML/a.xml", "a2");
    runStages();

    // Two names only: the second run's archives replace the entries of the same name rather than
    // adding entries beside them.
    EXPECT_EQ(entryNames(staging / kFinalFile), (Names{"DADOS.zip", "XML.zip"}));
    EXPECT_EQ(innerArchive("DADOS.zip").at(0).content, "segunda");
    EXPECT_EQ(innerArchive("XML.zip").at(0).content, "a2");
    EXPECT_TRUE(desktop.boxes().empty());
}

struct CompanyCase {
    const char* razaoSocial;
    const char* fileName;
};

// googletest calls this to print a parameter, so failure output shows the expected file name.
void PrintTo(const CompanyCase& c, std::ostream* out) {
    *out << c.fileName;
}

class FinalArchiveName : public ::testing::TestWithParam<CompanyCase> {};

TEST_P(FinalArchiveName, RunsDateAndCompanyTogetherWithoutBlanksOrForbiddenCharacters) {
    // The day shows as two-digit day, two-digit month and four-digit year: fromYmd(2026, 3, 5)
    // gives 05032026.
    EXPECT_EQ(finalArchiveName(Date::fromYmd(2026, 3, 5), GetParam().razaoSocial), GetParam().fileName);
}

// Blanks and the slash go while accents stay. Backslash, colon, asterisk, question mark, quote,
// angle brackets, bar, tab and newline are all dropped. Hyphen and period stay, so a name ending
// in a period gives "..zip". An empty company still gives the prefix, the date and the underscore.
INSTANTIATE_TEST_SUITE_P(
    Companies, FinalArchiveName,
    ::testing::Values(
        CompanyCase{"Mercado Bom Preço Ltda", "BACKUP_Vitrano_05032026_MercadoBomPreçoLtda.zip"},
        CompanyCase{"Comercial ABC S/A", "BACKUP_Vitrano_05032026_ComercialABCSA.zip"},
        CompanyCase{"A\\B:C*D?E\"F<G>H|I\tJ\nK", "BACKUP_Vitrano_05032026_ABCDEFGHIJK.zip"},
        CompanyCase{"Padaria São João - Filial 2.", "BACKUP_Vitrano_05032026_PadariaSãoJoão-Filial2..zip"},
        CompanyCase{"", "BACKUP_Vitrano_05032026_.zip"},
        // Cut so that the whole name stays within 120 characters, never inside a character.
        CompanyCase{"Supermercado Irmãos Conceição de São José dos Campos Comércio de Alimentos e Bebidas "
                    "em Geral Importação e Exportação Limitada Filial Centro",
                    "BACKUP_Vitrano_05032026_SupermercadoIrmãosConceiçãodeSãoJosédosCamposComérciodeAlimentos"
                    "eBebidasemGeralImportaçãoeEx.zip"}));

TEST(FinalArchiveNameLength, NeverExceedsTheLimitNorCutsACharacter) {
    std::string accented;
    for (int i = 0; i < 150; ++i)
        accented += "ç";
    // Three hundred one-byte characters and 150 two-byte ç both run past the limit; the second is
    // there so that a cut made by bytes could fall inside a character.
    for (const std::string& company : {std::string(300, 'x'), accented}) {
        const std::string file = finalArchiveName(Date::fromYmd(2026, 3, 5), company);
        std::size_t characters = 0;
        // Counts code points: every byte except a UTF-8 continuation byte, whose top two bits are
        // 10, starts a character.
        for (char c : file)
            characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        // Exactly the limit: an over-long company is cut so the name fills it, and the limit
        // counts characters, not bytes.
        EXPECT_EQ(characters, vitrano::archive::kFinalArchiveNameLimit) << file;
        EXPECT_TRUE(vitrano::platform::isValidUtf8(file)) << file;
        EXPECT_TRUE(file.ends_with(".zip"));
    }
}

TEST_F(ArchiveBuilding, WritesTheFinalArchiveForACompanyWithASlashInItsName) {
    table.razaoSocial = "Comercial ABC S/A";
    put("Clientes.ADT", "c");
    runStages();
    // The slash is dropped from the file name, so no subfolder is involved; listing the reported
    // path confirms the file exists.
    EXPECT_EQ(builder.finalArchivePath(), (staging / "BACKUP_Vitrano_10122026_ComercialABCSA.zip").string());
    EXPECT_EQ(entryNames(builder.finalArchivePath()), Names{"DADOS.zip"});
    EXPECT_TRUE(desktop.boxes().empty());
}

TEST_F(ArchiveBuilding, AFailureReadingTheCompanyEndsTheFinalStage) {
    put("Clientes.ADT", "c");
    builder.writeTablesArchive();
    // Set after the tables stage, so only the final stage meets the failing read. Without a
    // company name the final stage throws and its path stays empty.
    table.failOn = "read";
    EXPECT_THROW(builder.writeFinalArchive(), vitrano::platform::Failure);
    EXPECT_EQ(builder.finalArchivePath(), "");
    EXPECT_TRUE(desktop.boxes().empty());
}

// Receipts alone are no backup of the shop: no final archive is made, and the failure says why.
TEST_F(ArchiveBuilding, AnEmptyDataFolderFailsTheTablesArchiveAndNoFinalArchiveIsMade) {
    put("XML/a.xml", "a");
    runStages();
    EXPECT_EQ(vitrano::testing::textOf(builder.archiveFailure()), "The data folder " + data.string() +
                                            " holds no tables (*.ADT, *.ADI, *.ADM): " +
                                            (staging / "DADOS.zip").string() + " is not written");
    EXPECT_TRUE(desktop.boxes().empty()) << "the run decides what to show";
    // finalArchive() reports None, and no file appears under the final name or under that name
    // with .novo appended.
    EXPECT_EQ(builder.finalArchive(), vitrano::archive::FinalArchive::None);
    EXPECT_FALSE(std::filesystem::exists(staging / "DADOS.zip"));
    EXPECT_FALSE(std::filesystem::exists(staging / kFinalFile));
    EXPECT_FALSE(std::filesystem::exists(staging / (kFinal + ".novo")));
}

// Every copy and every archive fails; the first failure is the one that names the cause, and every
// failure is among what the archives lack.
TEST_F(ArchiveBuilding, WithoutAStagingFolderEveryCopyAndEveryArchiveFails) {
    // Without the staging folder every table copy fails, then the XML archive, then the final one.
    std::filesystem::remove(staging);
    put("Clientes.ADT", "c");
    put("Produtos.ADT", "p");
    put("XML/a.xml", "a");
    runStages();

    EXPECT_TRUE(desktop.boxes().empty());
    const auto leftOut = vitrano::testing::textsOf(builder.leftOut());
    // Five failures, in order: the two table copies, the tables-archive summary that quotes the
    // first copy failure, the XML.zip failure, and the refusal of the final archive.
    ASSERT_EQ(leftOut.size(), 5u);
    EXPECT_NE(leftOut[0].find("Cannot copy " + (data / "Clientes.ADT").string() + " to "), std::string::npos)
        << leftOut[0];
    EXPECT_NE(leftOut[1].find("Cannot copy " + (data / "Produtos.ADT").string() + " to "), std::string::npos)
        << leftOut[1];
    EXPECT_EQ(leftOut[2],
              "No table could be copied into the staging folder " + staging.string() + ": " + leftOut[0]);
    // archiveFailure is the summary, not the first copy failure that it quotes.
    EXPECT_EQ(vitrano::testing::textOf(builder.archiveFailure()), leftOut[2]);
    EXPECT_NE(leftOut[3].find("XML.zip: the folder " + staging.string() + " does not exist"),
              std::string::npos)
        << leftOut[3];
    EXPECT_EQ(leftOut[4], "No final archive " + (staging / kFinalFile).string() +
                              " is made: the tables archive DADOS.zip was not written");
    // The builder does not create the missing staging folder, and the data folder is unchanged.
    EXPECT_FALSE(std::filesystem::exists(staging));
    EXPECT_EQ(folderContents(data), (Names{"Clientes.ADT", "Produtos.ADT", "XML"}));
    // The path is set though no archive was made, so callers must check finalArchive(), which is
    // None.
    EXPECT_EQ(builder.finalArchivePath(), vitrano::platform::utf8Path(staging / kFinalFile));
    EXPECT_EQ(builder.finalArchive(), vitrano::archive::FinalArchive::None);
}

TEST_F(ArchiveBuilding, ATableThatCannotBeCopiedIsLeftOutReportedAndNoOlderCopyIsArchived) {
    put("Clientes.ADT", "c");
    // A FIFO in the data folder is a table that cannot be copied because it is no regular file.
    if (!makeFifo(data / "Vendas.ADT"))
        GTEST_SKIP() << "no FIFO can be made here";
    // A stale staged copy from an earlier run, which must be removed rather than archived in the
    // FIFO's place.
    writeFile(staging / "Vendas.ADT", "copy from an earlier run");

    builder.writeTablesArchive();
    EXPECT_TRUE(desktop.boxes().empty());
    ASSERT_EQ(vitrano::testing::textsOf(builder.leftOut()).size(), 1u);
    EXPECT_TRUE(vitrano::testing::textsOf(builder.leftOut())[0].starts_with("Cannot copy " + (data / "Vendas.ADT").string() + " to " +
                                                 (staging / "Vendas.ADT").string() + ": "))
        << vitrano::testing::textsOf(builder.leftOut())[0];
    EXPECT_TRUE(vitrano::testing::textsOf(builder.leftOut())[0].ends_with("is not a regular file")) << vitrano::testing::textsOf(builder.leftOut())[0];
    EXPECT_EQ(entryNames(staging / "DADOS.zip"), Names{"Clientes.ADT"});
    EXPECT_FALSE(std::filesystem::exists(staging / "Vendas.ADT"));
}

// A receipt behind a link loop and one that is no regular file: the others are archived.
TEST_F(ArchiveBuilding, AReceiptThatCannotBeReadIsLeftOutAndReported) {
    put("XML/a.xml", "a");
    if (!makeFifo(data / "XML" / "b.xml"))
        GTEST_SKIP() << "no FIFO can be made here";
    // A link that points to itself, so following it loops.
    std::filesystem::create_symlink("c.xml", data / "XML" / "c.xml");
    builder.writeTablesArchive(); // the run's first stage
    builder.writeReceiptsArchive();
    EXPECT_TRUE(desktop.boxes().empty());
    EXPECT_EQ(entryNames(staging / "XML.zip"), Names{"a.xml"});
    const auto leftOut = vitrano::testing::textsOf(builder.leftOut());
    // Three failures: the tables stage's "holds no tables", since the data folder has no table,
    // then the FIFO, then the looping link.
    ASSERT_EQ(leftOut.size(), 3u);
    EXPECT_NE(leftOut[0].find("holds no tables"), std::string::npos) << leftOut[0];
    EXPECT_NE(leftOut[1].find("b.xml: it is not a regular file"), std::string::npos) << leftOut[1];
    EXPECT_NE(leftOut[2].find("c.xml: Too many levels of symbolic links"), std::string::npos) << leftOut[2];
}

TEST_F(ArchiveBuilding, FindsTheReceiptsFolderWhateverItsCase) {
    // The receipts folder, renamed to mixed case, must still be found with nothing left out.
    std::filesystem::rename(data / "XML", data / "Xml");
    put("Xml/a.xml", "a");
    put("Clientes.ADT", "c");
    runStages();
    EXPECT_EQ(entryNames(staging / "XML.zip"), Names{"a.xml"});
    EXPECT_TRUE(vitrano::testing::textsOf(builder.leftOut()).empty());
}

// The final stage without this run's tables archive: the day's earlier archive stays as it was, and
// does not pass for this run's.
TEST_F(ArchiveBuilding, AnEarlierFinalArchiveOfTheDayNeverPassesForThisRuns) {
    // An earlier archive under today's final name, while this run wrote no DADOS.zip.
    writeFile(staging / kFinalFile, "an earlier run's archive");
    builder.writeFinalArchive();
    EXPECT_EQ(readFile(staging / kFinalFile), "an earlier run's archive");
    EXPECT_EQ(builder.finalArchive(), vitrano::archive::FinalArchive::None);
    // archiveFailure returns an optional text, which must be present here.
    EXPECT_TRUE(vitrano::testing::textOf(builder.archiveFailure()));
    EXPECT_TRUE(desktop.boxes().empty());
}

TEST_F(ArchiveBuilding, LetsTheEventLoopRunOncePerEntryWhileCleaningUp) {
    for (const char* name : {"Clientes.ADT", "Clientes.ADI", "Cep_SP.ADT", "Memo.ADM"})
        put(name, name);
    // A folder named like a table.
    std::filesystem::create_directory(data / "Old.ADT");
    const auto& seen = stepAtPumps(6);
    builder.cleanStagedTables();
    // Five pumps, all in the cleanup step: one for each data folder entry named like a table,
    // Old.ADT included, and none for the XML folder. Asking for six shows there is no sixth pump.
    EXPECT_EQ(seen, Names(5, "cleanup"));
    EXPECT_EQ(desktop.pumps(), 5);
}

// The exit command chosen while the tables are compressed: the add is cancelled, the archive
// from the earlier run stays as it was, and the silent abort leaves the stage.
TEST_F(ArchiveBuilding, ExitDuringCompressionCancelsItAndLeavesNoHalfWrittenArchive) {
    put("Clientes.ADT", "antes");
    builder.writeTablesArchive();
    // The archive from the first, small run, which the aborted run must leave intact.
    const std::string before = readFile(staging / "DADOS.zip");
    put("Clientes.ADT", tableContent(4'000'000));
    put("Cep_SP.ADT", "cep");
    const int pumpsBefore = desktop.pumps();
    // Termination is asked at the fourth pump of this stage, while the large table is being
    // compressed.
    desktop.atPump(pumpsBefore + 4, [this] { desktop.eventLoop().requestTermination(); });

    EXPECT_THROW(builder.writeTablesArchive(), vitrano::platform::SilentAbort);
    EXPECT_EQ(desktop.pumps(), pumpsBefore + 4) << "two directory entries, then two progress reports";
    EXPECT_EQ(readFile(staging / "DADOS.zip"), before);
    // Clientes.ADT stays staged because the cleanup stage never runs; Cep_SP.ADT is never staged.
    EXPECT_EQ(folderContents(staging), (Names{"Clientes.ADT", "DADOS.zip"})) << "no temporary archive left";
    EXPECT_TRUE(desktop.boxes().empty());
}

TEST_F(ArchiveBuilding, ExitDuringTheDirectoryLoopEndsTheStageBeforeAnyArchive) {
    put("Clientes.ADT", "c");
    put("Produtos.ADT", "p");
    // The second pump comes after the first table is staged, so the stage stops before copying the
    // second one and before writing any archive.
    desktop.atPump(2, [this] { desktop.eventLoop().requestTermination(); });
    EXPECT_THROW(builder.writeTablesArchive(), vitrano::platform::SilentAbort);
    EXPECT_EQ(folderContents(staging), Names{"Clientes.ADT"});
}

// A staging folder on a full disk.
TEST_F(ArchiveBuilding, AStagingCopyCutShortByAFullDiskIsReportedAndRemoved) {
    // A small tmpfs, sized "1m", mounted over the staging folder.
    const SmallDisk disk(staging, "1m");
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small tmpfs is not permitted here";
    put("Pequena.ADT", tableContent(10000));
    // The large table is noise and is bigger than the small disk, so its copy runs out of space
    // partway.
    put("Grande.ADT", noiseContent(1'500'000));
    // A stale copy that must not survive.
    writeFile(staging / "Grande.ADT", "copy from an earlier run");

    builder.writeTablesArchive();
    EXPECT_TRUE(desktop.boxes().empty());
    ASSERT_EQ(vitrano::testing::textsOf(builder.leftOut()).size(), 1u);
    EXPECT_NE(vitrano::testing::textsOf(builder.leftOut())[0].find("Cannot copy " + (data / "Grande.ADT").string() + " to "),
              std::string::npos)
        << vitrano::testing::textsOf(builder.leftOut())[0];
    EXPECT_NE(vitrano::testing::textsOf(builder.leftOut())[0].find("No space left on device"), std::string::npos)
        << vitrano::testing::textsOf(builder.leftOut())[0];
    EXPECT_EQ(entryNames(staging / "DADOS.zip"), Names{"Pequena.ADT"});
    // The cut-short copy of Grande.ADT is removed, the stale copy with it, and only the small
    // table is staged and archived.
    EXPECT_EQ(folderContents(staging), (Names{"DADOS.zip", "Pequena.ADT"}));
}

} // namespace
