// A restore puts a sound backup's files in place as they were archived, and otherwise changes
// nothing: not the folder asked for, not the shop's live data, and no leftovers beside them.
#include "platform/Environment.h"
#include "restore/RestoreTarget.h"
#include "restore/ZipArchive.h"
#include "restore/tests/ShopBackup.h"
#include "tests/support/SystemAids.h"

#include <fstream>
#include <functional>
#include <utility>
#include <gtest/gtest.h>

using namespace vitrano::testing;
using vitrano::platform::utf8Path;
using vitrano::restore::Faults;
using vitrano::restore::Refusal;
using vitrano::restore::restoreBackup;

namespace {

class Restore : public ShopBackup {
protected:
    Restore() { std::filesystem::create_directory(parent); }

    // What restoreBackup refuses with; empty when it did not.
    std::string refusalOf(const std::filesystem::path& archive, const std::filesystem::path& folder,
                          const std::vector<std::string>& live = {}) {
        try {
            restoreBackup(utf8Path(archive), utf8Path(folder), live);
        } catch (const Refusal& refusal) {
            return refusal.what();
        }
        return {};
    }

    // A final archive of the agent's, its XML.zip holding these entries.
    std::filesystem::path backupWithReceipts(const std::map<std::string, std::string>& receipts) {
        writeFile(staging / "XML.zip", zipHolding(receipts));
        writeFile(data / "Vendas.ADT", productsTable(10));
        vitrano::archive::ZipWriter().add(utf8Path(staging / "DADOS.zip"), {utf8Path(data / "Vendas.ADT")});
        const std::filesystem::path archive = staging / "BACKUP_Vitrano_10122026_Loja.zip";
        vitrano::archive::ZipWriter().add(utf8Path(archive),
                                          {utf8Path(staging / "DADOS.zip"), utf8Path(staging / "XML.zip")});
        return archive;
    }

    const std::filesystem::path parent = root / "Restaurações";
};

TEST_F(Restore, PutsTheTablesInTheFolderAndTheReceiptsInItsXmlFolderByteForByte) {
    const auto dayBefore = std::filesystem::last_write_time(data / "Vendas.ADT") - std::chrono::hours(26);
    for (const char* file : {"Vendas.ADT", "XML/CFe2.xml"})
        std::filesystem::last_write_time(data / file, dayBefore);
    const std::filesystem::path archive = backup();
    for (const bool exists : {false, true}) {
        const std::filesystem::path folder = parent / (exists ? "vazia" : "nova pasta");
        if (exists)
            std::filesystem::create_directory(folder);
        const Faults faults = restoreBackup(utf8Path(archive), utf8Path(folder), {});
        EXPECT_TRUE(faults.empty()) << faults.front();
        EXPECT_EQ(contentsOf(folder), contentsOf(data)) << folder;
        for (const char* file : {"Vendas.ADT", "XML/CFe2.xml"}) // zip dates count in steps of two seconds
            EXPECT_LE(abs(std::filesystem::last_write_time(folder / file) -
                          std::filesystem::last_write_time(data / file)),
                      std::chrono::seconds(2))
                << file;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(parent), {}), 2)
        << "no temporary folder left";
}

TEST_F(Restore, RestoresNothingFromADamagedArchiveAndLeavesNothingBehind) {
    const std::filesystem::path archive = backup();
    std::string bytes = readFile(archive);
    bytes[entryDataOffset(bytes, "CFe2.xml") + 1] ^= 0x40; // the last of the files, after the tables
    writeFile(archive, bytes);
    const std::filesystem::path folder = parent / "nova";
    const Faults faults = restoreBackup(utf8Path(archive), utf8Path(folder), {});
    EXPECT_FALSE(faults.empty());
    EXPECT_TRUE(std::filesystem::is_empty(parent)) << "neither the folder nor the unpacked files";
}

// The disk fills while the files are written (another program takes the room the check found).
TEST_F(Restore, AFullDiskEndsTheRestoreWithTheReasonAndLeavesNothingBehind) {
    const std::filesystem::path archive = backup();
    const SmallDisk disk(parent, "24m");
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small tmpfs is not permitted here";
    const std::filesystem::path filler = parent / "outro programa";
    const auto fillTheDisk = [&filler, filled = false](std::uint64_t, std::uint64_t) mutable {
        if (std::exchange(filled, true))
            return;
        std::ofstream out(filler, std::ios::binary);
        const std::string block(1 << 20, 'f');
        while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {
        }
    };
    try {
        restoreBackup(utf8Path(archive), utf8Path(parent / "nova"), {}, fillTheDisk);
        ADD_FAILURE() << "the restore did not fail";
    } catch (const Refusal& refusal) {
        const std::string shown = vitrano::restore::refusalMessage(refusal);
        EXPECT_NE(shown.find("Confira se há espaço livre no disco de "), std::string::npos) << shown;
        EXPECT_NE(shown.find("Detalhe: No space left on device"), std::string::npos) << shown;
    }
    std::filesystem::remove(filler);
    EXPECT_TRUE(std::filesystem::is_empty(parent));
}

// A disk without room for the files the archives declare is refused before anything is written.
TEST_F(Restore, RefusesADiskWithoutRoomForTheDeclaredFilesBeforeWritingAnything) {
    const std::filesystem::path archive = backup();
    const SmallDisk disk(parent, "1m");
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small tmpfs is not permitted here";
    const std::string refusal = refusalOf(archive, parent / "nova");
    EXPECT_EQ(refusal.rfind("Libere espaço no disco de " + utf8Path(parent) + ": há ", 0), 0u) << refusal;
    for (const char* expected : {" livres, a restauração precisa de ", " MB. Nada foi restaurado"})
        EXPECT_NE(refusal.find(expected), std::string::npos) << refusal;
    EXPECT_TRUE(std::filesystem::is_empty(parent));
}

// Data that inflates past its entry's declared size is damage: the reading stops at that size, so
// that neither the disk nor the time is spent on the rest, and nothing is restored.
TEST_F(Restore, StopsReadingAnEntryAtItsDeclaredSizeAndRestoresNothing) {
    const std::filesystem::path archive = backupWithInflatingTable();
    const Faults faults = restoreBackup(utf8Path(archive), utf8Path(parent / "nova"), {});
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_NE(faults.front().find("DADOS.zip/Vendas.ADT: arquivo danificado"), std::string::npos) << faults.front();
    EXPECT_TRUE(std::filesystem::is_empty(parent));

    // What the reading wrote before it stopped: no more than the entry declares.
    const vitrano::restore::ZipArchive tables = vitrano::restore::ZipArchive::openFile(utf8Path(staging / "DADOS.zip"));
    vitrano::restore::EntryChecker checker(tables.get(), "DADOS.zip", utf8Path(parent));
    EXPECT_EQ(checker.check(0).size(), 1u);
    EXPECT_LE(std::filesystem::file_size(parent / "Vendas.ADT"), kDeclaredSize);
}

// An archive made elsewhere may name files outside the folder; none of them is written.
TEST_F(Restore, RefusesEntriesNamedOutsideTheFolder) {
    for (const std::string name : {"../fora.xml", "sub/../../fora.xml", "/tmp/fora.xml", "C:\\fora.xml"}) {
        const Faults faults =
            restoreBackup(utf8Path(backupWithReceipts({{name, "<CFe/>"}})), utf8Path(parent / "nova"), {});
        ASSERT_EQ(faults.size(), 1u) << name;
        EXPECT_EQ(faults[0], "XML.zip/" + name + ": nome fora da pasta de destino");
        EXPECT_TRUE(std::filesystem::is_empty(parent)) << name;
        EXPECT_FALSE(std::filesystem::exists(parent / "fora.xml")) << name;
    }
}

TEST_F(Restore, KeepsTheReceiptsSubfolders) {
    const std::filesystem::path archive = backupWithReceipts(
        {{"2026-12/CFe9.xml", "<CFe n=\"9\"/>"}, {"2026-12/canceladas/", ""}, {"CFe1.xml", "<CFe/>"}});
    const std::filesystem::path folder = parent / "nova";
    const Faults faults = restoreBackup(utf8Path(archive), utf8Path(folder), {});
    EXPECT_TRUE(faults.empty()) << faults.front();
    EXPECT_EQ(contentsOf(folder / "XML"),
              (std::map<std::string, std::string>{{"2026-12", "<pasta>"},
                                                  {"2026-12/CFe9.xml", "<CFe n=\"9\"/>"},
                                                  {"2026-12/canceladas", "<pasta>"},
                                                  {"CFe1.xml", "<CFe/>"}}));
}

// Folders that hold the shop's files, each left exactly as it was.
TEST_F(Restore, RefusesFoldersThatHoldFilesAndTheLiveDataFolder) {
    const std::filesystem::path archive = backup();
    const std::filesystem::path busy = parent / "com arquivos";
    std::filesystem::create_directories(busy / "sub");
    writeFile(busy / "Clientes.ADT", "the shop's own table");
    const struct {
        const char* folder_;
        std::filesystem::path folder;
        std::vector<std::string> live;
        std::string expected;
    } cases[] = {
        {"a folder holding files", busy, {}, "não está vazia"},
        {"the live data folder", data, {utf8Path(data)}, "é a pasta de dados em uso pelo Vitrano"},
        {"the live data folder spelled with a trailing separator",
         data / "",
         {utf8Path(data)},
         "é a pasta de dados em uso"},
        {"a folder whose parent is missing", root / "nada" / "pasta", {}, "não existe"},
        {"a file", data / "Vendas.ADT", {}, "não é uma pasta"},
    };
    for (const auto& c : cases) {
        const auto before = contentsOf(root);
        EXPECT_NE(refusalOf(archive, c.folder, c.live).find(c.expected), std::string::npos) << c.folder_;
        EXPECT_EQ(contentsOf(root), before) << c.folder_ << ": nothing changed";
    }
}

// The shop's disk died and its data folder was made again, empty: the backup goes straight there.
TEST_F(Restore, TakesTheLiveDataFolderWhenItIsEmpty) {
    const std::filesystem::path archive = backup();
    const std::filesystem::path emptyLive = root / "Dados";
    std::filesystem::create_directory(emptyLive);
    const Faults faults = restoreBackup(utf8Path(archive), utf8Path(emptyLive), {utf8Path(emptyLive)});
    EXPECT_TRUE(faults.empty()) << faults.front();
    EXPECT_EQ(contentsOf(emptyLive), contentsOf(data));
}

// Found as the agent finds them: the alias VITRANO of the ads.ini that adsini_path names, else of
// the one in the installation root (VITRANO_ROOT here), and the root's standard data folder.
TEST_F(Restore, KnowsTheLiveDataFoldersAsTheAgentFindsThem) {
    const std::filesystem::path named = root / "ini";
    std::filesystem::create_directories(named);
    for (const auto& folder : {named, root}) {
        writeFile(folder / "ads.ini", "[Databases]\nVITRANO=" + utf8Path(data) + ";A\n");
        if (folder == named)
            vitrano::platform::setEnvironmentVariable("adsini_path", utf8Path(named));
        const std::vector<std::string> live = vitrano::restore::liveDataFolders();
        vitrano::platform::unsetEnvironmentVariable("adsini_path");
        std::filesystem::remove(folder / "ads.ini");
        EXPECT_EQ(live, (std::vector<std::string>{utf8Path(root / "Dados"), utf8Path(data)})) << folder;
    }
}

} // namespace
