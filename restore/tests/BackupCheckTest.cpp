// A backup is trusted only when every byte of it reads back: the final archive, the archives inside
// it and each table against its own header; whatever is at fault is named.
#include "restore/BackupArchive.h"
#include "restore/tests/ShopBackup.h"
#include "tests/support/SystemAids.h"

#include <functional>
#include <gtest/gtest.h>

using namespace vitrano::testing;
using vitrano::restore::checkBackup;
using vitrano::restore::Faults;

namespace {

// Each fault ends with its own newline, so no faults give the empty string that the passing tests
// compare against, and a failing comparison prints every fault on a line of its own.
std::string joined(const Faults& faults) {
    std::string text;
    for (const std::string& fault : faults)
        text += fault + "\n";
    return text;
}

// A substring search over all faults at once: an expected text may match inside any one of them
// and may give only the start of a fault, as "DADOS.zip/Vendas.ADT: " does, whatever reason
// follows it.
bool holds(const Faults& faults, const std::string& expected) {
    return joined(faults).find(expected) != std::string::npos;
}

class BackupCheck : public ShopBackup {};

// The backup made of the unaltered shop folder must give no fault at all.
TEST_F(BackupCheck, PassesTheAgentsOwnBackup) {
    const std::filesystem::path archive = backup();
    ASSERT_TRUE(std::filesystem::exists(archive));
    EXPECT_EQ(joined(checkBackup(vitrano::platform::utf8Path(archive))), "");
}

TEST_F(BackupCheck, ListsTheInnerArchivesEntriesWithTheirSizes) {
    const std::filesystem::path archive = backup();
    Faults faults;
    // listBackup reports its own reading faults through the out parameter, which must stay empty
    // for a sound backup.
    const auto entries = vitrano::restore::listBackup(vitrano::platform::utf8Path(archive), faults);
    EXPECT_TRUE(faults.empty()) << joined(faults);
    // Keyed by name, the map makes the comparison independent of the order the entries come in;
    // each name carries its inner archive as a prefix, each size is that of the file it came from,
    // and each receipt is 12 bytes.
    std::map<std::string, std::uint64_t> sizes;
    for (const auto& entry : entries)
        sizes[entry.name] = entry.size;
    EXPECT_EQ(sizes, (std::map<std::string, std::uint64_t>{
                         {"DADOS.zip/Clientes.ADI", std::filesystem::file_size(data / "Clientes.ADI")},
                         {"DADOS.zip/Clientes.ADT", std::filesystem::file_size(data / "Clientes.ADT")},
                         {"DADOS.zip/Vendas.ADT", std::filesystem::file_size(data / "Vendas.ADT")},
                         {"XML.zip/CFe0.xml", 12},
                         {"XML.zip/CFe1.xml", 12},
                         {"XML.zip/CFe2.xml", 12}}));
}

// What a restore will write, from the directories alone: every file of the shop's folder.
TEST_F(BackupCheck, TellsTheSizeARestoreWritesFromTheDirectories) {
    const std::filesystem::path archive = backup();
    // Every regular file under the shop folder, subfolders included, at its own size.
    std::uint64_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data))
        if (entry.is_regular_file())
            files += entry.file_size();
    EXPECT_EQ(vitrano::restore::declaredRestoreSize(vitrano::platform::utf8Path(archive)), files);
    // The expected total is built on kDeclaredSize, so the table whose data inflates past its
    // header counts only at the size it declares: the directories give the answer and nothing is
    // inflated.
    EXPECT_EQ(vitrano::restore::declaredRestoreSize(vitrano::platform::utf8Path(backupWithInflatingTable())),
              kDeclaredSize + 6u);
}

// Each fault as support staff would meet it in a shop's archive.
TEST_F(BackupCheck, NamesEachEntryAtFault) {
    // The table's own bytes, kept before a case rewrites it: the size-mismatch case appends to
    // them and computes its expected message from their length.
    const std::string vendas = readFile(data / "Vendas.ADT");
    const struct {
        const char* fault;
        std::function<std::filesystem::path()> make; // the final archive, with its fault
        std::vector<std::string> expected;           // each among the faults
    } cases[] = {
        {"a byte flipped inside a table's compressed data, in DADOS.zip",
         [&] {
             const std::filesystem::path archive = backup();
             std::string bytes = readFile(archive);
             // The table's bytes start at this offset in the final archive; 200 bytes in lies
             // inside its compressed data, and XOR with a nonzero mask always changes the byte, so
             // both DADOS.zip's CRC and the table are reported.
             const std::size_t at = entryDataOffset(bytes, "Vendas.ADT");
             bytes[at + 200] ^= 0x5A;
             writeFile(archive, bytes);
             return archive;
         },
         {"DADOS.zip: CRC não confere", "DADOS.zip/Vendas.ADT: "}},
        {"a byte flipped inside a receipt, in XML.zip",
         [&] {
             const std::filesystem::path archive = backup();
             std::string bytes = readFile(archive);
             // Flipping the lowest bit two bytes into the receipt changes its data but no header,
             // so only XML.zip's CRC and the receipt entry can notice.
             bytes[entryDataOffset(bytes, "CFe1.xml") + 2] ^= 0x01;
             writeFile(archive, bytes);
             return archive;
         },
         {"XML.zip: CRC não confere", "XML.zip/CFe1.xml: "}},
        {"a truncated archive",
         [&] {
             const std::filesystem::path archive = backup();
             // Cut to two thirds, the archive loses the central directory at its end and cannot be
             // opened, so the fault names only the final archive.
             std::filesystem::resize_file(archive, std::filesystem::file_size(archive) * 2 / 3);
             return archive;
         },
         {"BACKUP_Vitrano_10122026_MercadoBomPreçoLtda.zip: não pode ser aberto: "}},
        {"a table whose size does not match its header",
         [&] {
             // Seventy bytes after a valid table: the header still declares the old length, so the
             // message gives vendas.size() + 70 against vendas.size().
             writeFile(data / "Vendas.ADT", vendas + std::string(70, 'z'));
             return backupOf({"Vendas.ADT", "Clientes.ADT"}, {"CFe0.xml"});
         },
         {"DADOS.zip/Vendas.ADT: a tabela tem " + std::to_string(vendas.size() + 70) +
          " bytes, o cabeçalho declara " + std::to_string(vendas.size())}},
        {"a table without a table header",
         [&] {
             // Eleven bytes of text hold no table header, so only the file's length can be told.
             writeFile(data / "Vendas.ADT", "not a table");
             return backupOf({"Vendas.ADT"}, {"CFe0.xml"});
         },
         {"DADOS.zip/Vendas.ADT: a tabela tem 11 bytes, sem cabeçalho de tabela válido"}},
        {"no tables archive", [&] { return backupOf({}, {"CFe0.xml"}); }, {"DADOS.zip: falta no arquivo"}},
    };
    for (const auto& c : cases) {
        const Faults faults = checkBackup(vitrano::platform::utf8Path(c.make()));
        EXPECT_FALSE(faults.empty()) << c.fault;
        for (const std::string& expected : c.expected)
            EXPECT_TRUE(holds(faults, expected)) << c.fault << ": expected \"" << expected << "\" in\n"
                                                 << joined(faults);
        // Staging is emptied so the next case builds from nothing; the shop folder is not reset,
        // so Vendas.ADT keeps the last case's rewrite.
        std::filesystem::remove_all(staging);
        std::filesystem::create_directory(staging);
    }
}

// An entry whose data inflates past the size it declares is damage, named as such, wherever it lies:
// in an inner archive or in the final one, stored or compressed there.
TEST_F(BackupCheck, NamesAnEntryThatInflatesPastItsDeclaredSize) {
    // The reason each case expects after its entry's name, carrying the size the rewritten header
    // declares.
    const std::string beyond = ": arquivo danificado: os dados descomprimidos passam dos " +
                               std::to_string(kDeclaredSize) + " bytes que o arquivo zip indica";
    // backupOf runs only for the DADOS.zip it leaves in staging; another final archive, outro.zip,
    // then holds the given entries, the named one rewritten by declaringSize to declare
    // kDeclaredSize.
    const auto finalHolding = [&](const std::map<std::string, std::string>& entries, const std::string& forged) {
        backupOf({"Vendas.ADT", "Clientes.ADT"}, {"CFe0.xml"});
        const std::filesystem::path final = staging / "outro.zip";
        writeFile(final, declaringSize(zipHolding(entries), forged, kDeclaredSize));
        return final;
    };
    // Zero bytes deflate to very little, so an entry of kInflatedSize zeros inflates far past the
    // kDeclaredSize its header is made to declare.
    const std::string zeros(kInflatedSize, '\0');
    const struct {
        const char* where;
        std::function<std::filesystem::path()> make;
        std::string expected;
    } cases[] = {
        {"a table in DADOS.zip", [&] { return backupWithInflatingTable(); }, "DADOS.zip/Vendas.ADT" + beyond},
        {"XML.zip compressed in the final archive",
         [&] { return finalHolding({{"DADOS.zip", readFile(staging / "DADOS.zip")}, {"XML.zip", zeros}}, "XML.zip"); },
         "XML.zip" + beyond},
        {"another file of the final archive",
         [&] {
             return finalHolding({{"DADOS.zip", readFile(staging / "DADOS.zip")}, {"LEIA.txt", zeros}}, "LEIA.txt");
         },
         "LEIA.txt" + beyond},
    };
    for (const auto& c : cases) {
        const std::filesystem::path archive = c.make();
        // checkBackup runs a second time only to show every fault when the expectation fails.
        EXPECT_TRUE(holds(checkBackup(vitrano::platform::utf8Path(archive)), c.expected))
            << c.where << ": expected \"" << c.expected << "\" in\n"
            << joined(checkBackup(vitrano::platform::utf8Path(archive)));
        std::filesystem::remove_all(staging);
        std::filesystem::create_directory(staging);
    }
}

// Another tool may compress the inner archives inside the final one; they are then read from memory.
TEST_F(BackupCheck, ReadsInnerArchivesCompressedInsideTheFinalArchive) {
    const std::string vendas = readFile(data / "Vendas.ADT");
    // One known fault in a table, so the exact expected output proves the tables inside a deflated
    // DADOS.zip are still read and checked.
    writeFile(data / "Vendas.ADT", vendas + std::string(70, 'z'));
    backupOf({"Vendas.ADT", "Clientes.ADT"}, {"CFe0.xml"});
    const std::filesystem::path final = staging / "recompactado.zip";
    writeFile(final, zipHolding({{"DADOS.zip", readFile(staging / "DADOS.zip")},
                                 {"XML.zip", readFile(staging / "XML.zip")}}));
    // Checks the premise: had zipHolding stored DADOS.zip, the test would cover only the in-place
    // path.
    ASSERT_EQ(entriesByName(final).at("DADOS.zip").method, ZIP_CM_DEFLATE);
    EXPECT_EQ(joined(checkBackup(vitrano::platform::utf8Path(final))),
              "DADOS.zip/Vendas.ADT: a tabela tem " + std::to_string(vendas.size() + 70) +
                  " bytes, o cabeçalho declara " + std::to_string(vendas.size()) + "\n");
    Faults faults;
    EXPECT_EQ(vitrano::restore::listBackup(vitrano::platform::utf8Path(final), faults).size(), 3u);
    EXPECT_TRUE(faults.empty()) << joined(faults);
}

// A run that could not read some files uploads what it could read: a sound archive that lacks them,
// told apart from a damaged one. Its comment names them; an older one gives only their number.
TEST_F(BackupCheck, TellsAPartialBackupFromADamagedOne) {
    // The third argument gives the count of files left out; this older form names none of them.
    const std::filesystem::path older = backupOf({"Clientes.ADT"}, {"CFe0.xml"}, 2);
    EXPECT_EQ(joined(checkBackup(vitrano::platform::utf8Path(older))), "");
    const vitrano::restore::Completeness counted =
        vitrano::restore::backupCompleteness(vitrano::platform::utf8Path(older));
    EXPECT_EQ(counted.filesLeftOut, 2u);
    EXPECT_TRUE(counted.missing.empty());

    // The agent's own run, with a table it cannot read.
    std::filesystem::remove(data / "Vendas.ADT");
    // A FIFO in the table's place cannot be read as a file by the agent's run, which leaves the
    // table out and names it.
    if (!makeFifo(data / "Vendas.ADT"))
        GTEST_SKIP() << "no FIFO can be made here";
    const std::filesystem::path partial = backup();
    EXPECT_EQ(joined(checkBackup(vitrano::platform::utf8Path(partial))), "");
    const vitrano::restore::Completeness named =
        vitrano::restore::backupCompleteness(vitrano::platform::utf8Path(partial));
    EXPECT_EQ(named.filesLeftOut, 1u);
    EXPECT_EQ(named.missing, std::vector<std::string>{"Vendas.ADT"});
    // The count alone, read by the archive code, still finds the one file left out in the newer
    // comment.
    EXPECT_EQ(vitrano::archive::filesLeftOutOf(vitrano::platform::utf8Path(partial)), 1u)
        << "the count reads as before";
}

TEST_F(BackupCheck, PassesABackupWithoutReceipts) {
    EXPECT_EQ(joined(checkBackup(vitrano::platform::utf8Path(backupOf({"Vendas.ADT"}, {})))), "");
}

} // namespace
