/*
 * Google Test cases for ZipWriter::add. Each case writes files into the fixture's data folder,
 * adds them to the staging archive, and reads the result back with libzip and, where it is
 * installed, unzip. The cases check which extensions are stored rather than deflated and that
 * entries of an existing archive are replaced by name. They also check that every failure,
 * cancellation or full disk leaves the earlier archive unchanged byte for byte, with no temporary
 * file left in staging.
 */
#include "archive/ZipWriter.h"

#include "archive/tests/ZipReading.h"
#include "archive/tests/ZipWriterFixture.h"
#include "platform/Failure.h"
#include "tests/support/SystemAids.h"

#include <gtest/gtest.h>

using namespace vitrano::testing;
using vitrano::archive::ZipWriter;
using vitrano::platform::Failure;
using vitrano::platform::SilentAbort;

namespace {

struct ExtensionCase {
    const char* name;
    bool stored;
};

// This lets Google Test show each parameter by its name and expected method.
void PrintTo(const ExtensionCase& c, std::ostream* out) {
    *out << c.name << (c.stored ? " stored" : " deflated");
}

class StoredExtension : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(StoredExtension, IsRecognisedWithoutRegardToCase) {
    EXPECT_EQ(vitrano::archive::isStoredExtension(GetParam().name), GetParam().stored) << GetParam().name;
}

// Matching looks only at the last extension and ignores case: a.tar.gz counts by its gz, while
// a.zipx and a bare name zip with no dot do not count.
INSTANTIATE_TEST_SUITE_P(Names, StoredExtension,
                         ::testing::Values(ExtensionCase{"DADOS.zip", true}, ExtensionCase{"XML.ZIP", true},
                                           ExtensionCase{"foto.Jpeg", true},
                                           ExtensionCase{"video.dvr-ms", true},
                                           ExtensionCase{"a.tar.gz", true}, ExtensionCase{"a.Z", true},
                                           ExtensionCase{"a.7zp", true}, ExtensionCase{"setup.exe", false},
                                           ExtensionCase{"Clientes.ADT", false},
                                           ExtensionCase{"nota.xml", false}, ExtensionCase{"zip", false},
                                           ExtensionCase{"a.zipx", false}));

using ZipWriting = ZipWriterFixture;

TEST_F(ZipWriting, DeflatesAtLevelNineUnderBareNamesAndStoresCompressedKinds) {
    // The repetitive table and xml shrink under deflate; the noise cannot shrink, and its .ZIP
    // name must be stored as it is.
    const std::string table = tableContent(200000), xml = tableContent(3000, 2), packed = noiseContent(4000);
    ASSERT_EQ(addFailure({put("Clientes.ADT", table), put("Nota Fiscal.xml", xml), put("DADOS.ZIP", packed)}),
              "");

    const auto entries = readZip(archive());
    ASSERT_EQ(entries.size(), 3u);
    const std::vector<std::tuple<std::string, int, std::string>> expected = {
        {"Clientes.ADT", ZIP_CM_DEFLATE, table},
        {"Nota Fiscal.xml", ZIP_CM_DEFLATE, xml},
        {"DADOS.ZIP", ZIP_CM_STORE, packed}};
    // Entries must come back in the order the files were listed, each under its bare file name.
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(entries[i].name, std::get<0>(expected[i]));
        EXPECT_EQ(entries[i].method, std::get<1>(expected[i])) << entries[i].name;
        EXPECT_EQ(entries[i].size, std::get<2>(expected[i]).size());
        EXPECT_EQ(entries[i].content, std::get<2>(expected[i])) << entries[i].name;
    }

    // Info-ZIP reads it the same way: level 9 shows as "Defl:X", and every CRC checks out.
    if (const auto listing = shellOutput("unzip -v '" + archive().string() + "'")) {
        // These checks run only when shellOutput returned a listing. The spacing in the searched
        // text follows unzip -v's columns for the 200000-byte table and the 4000-byte stored file.
        EXPECT_NE(listing->find("200000  Defl:X"), std::string::npos) << *listing;
        EXPECT_NE(listing->find("Stored     4000   0%"), std::string::npos) << *listing;
        EXPECT_NE(shellOutput("unzip -tq '" + archive().string() + "'")->find("No errors detected"),
                  std::string::npos);
    }
    EXPECT_EQ(folderContents(staging), std::vector<std::string>{"Teste.zip"});
}

TEST_F(ZipWriting, ReplacesSameNamedEntriesOfAnExistingArchiveAndKeepsTheOthers) {
    ASSERT_EQ(addFailure({put("A.xml", "primeira"), put("B.xml", "b")}), "");
    // With B.xml deleted, its entry after the second add can only come from the old archive.
    std::filesystem::remove(data / "B.xml");
    ASSERT_EQ(addFailure({put("A.xml", "segunda versão"), put("C.xml", "c")}), "");

    const auto entries = entriesByName(archive());
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries.at("A.xml").content, "segunda versão");
    EXPECT_EQ(entries.at("B.xml").content, "b");
    EXPECT_EQ(entries.at("C.xml").content, "c");
}

// A scanner holding the day's earlier archive, freshly written, for a moment: the update waits it out.
TEST_F(ZipWriting, AnExistingArchiveHeldForAMomentIsStillReplaced) {
    previousArchive();
    // The archive is held open for 400 ms, and the add must wait this out instead of failing.
    const ScannerHold hold(archive(), std::chrono::milliseconds(400));
    if (!hold.held())
        GTEST_SKIP() << "only Windows holds a file against renaming";
    ASSERT_EQ(addFailure({put("Novo.xml", "novo")}), "");
    EXPECT_EQ(entryNames(archive()), (std::vector<std::string>{"Antigo.ADT", "Novo.xml"}));
    EXPECT_EQ(folderContents(staging), std::vector<std::string>{"Teste.zip"}) << "no temporary file left";
}

TEST_F(ZipWriting, LeavesOutListedFilesThatDoNotExist) {
    // Missing paths, including one inside a folder that does not exist, are skipped, as long as at
    // least one listed file exists.
    ASSERT_EQ(
        addFailure({(data / "Sumiu.ADT").string(), put("Fica.ADT", "x"), (data / "Nada" / "X.ADT").string()}),
        "");
    EXPECT_EQ(entryNames(archive()), std::vector<std::string>{"Fica.ADT"});
}

TEST_F(ZipWriting, AFailedAddWritesNothingAndLeavesAnExistingArchiveAsItWas) {
    const std::string before = previousArchive();
    // The FIFO and the folder named Pasta.ADT are entries that exist but are not regular files.
    if (!makeFifo(data / "Vendas.ADT"))
        GTEST_SKIP() << "no FIFO can be made here";
    std::filesystem::create_directory(data / "Pasta.ADT");
    std::filesystem::create_directory(data / "Outra");
    const std::string a = put("Clientes.ADT", "a");
    writeFile(data / "Outra" / "Clientes.ADT", "b");

    struct Case {
        std::vector<std::string> files;
        std::string message;
    };
    // Two paths with the same file name, whether from different folders or repeated, would give
    // one entry name twice.
    const Case cases[] = {
        {{}, "the list of files is empty"},
        {{(data / "Sumiu.ADT").string()}, "none of the files to add exists"},
        {{a, (data / "Vendas.ADT").string()}, "Vendas.ADT: it is not a regular file"},
        {{a, (data / "Pasta.ADT").string()}, "Pasta.ADT: it is not a regular file"},
        {{a, (data / "Outra" / "Clientes.ADT").string()}, "they share the entry name Clientes.ADT"},
        {{a, a}, "they share the entry name Clientes.ADT"},
    };
    // Each case must fail with its message while the earlier archive keeps its bytes and no
    // temporary file stays in staging.
    for (const Case& c : cases) {
        const std::string message = addFailure(c.files);
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_EQ(readFile(archive()), before) << c.message;
        EXPECT_EQ(folderContents(staging), std::vector<std::string>{"Teste.zip"}) << c.message;
    }
}

TEST_F(ZipWriting, FailsWhenTheArchiveCannotBeWrittenOrRead) {
    const std::string table = put("Clientes.ADT", "a");
    ZipWriter writer;
    std::string message;
    try {
        // Here the archive's folder is missing; add must fail without creating that folder.
        writer.add((root / "Falta" / "X.zip").string(), {table});
    } catch (const Failure& failure) {
        message = failure.what();
    }
    EXPECT_NE(message.find("does not exist"), std::string::npos) << message;
    EXPECT_FALSE(std::filesystem::exists(root / "Falta"));

    // An existing file that is not a zip must be reported and left as it was.
    writeFile(archive(), "not a zip archive at all");
    message = addFailure({table});
    EXPECT_NE(message.find("Cannot open the archive " + archive().string()), std::string::npos) << message;
    EXPECT_EQ(readFile(archive()), "not a zip archive at all");
}

TEST_F(ZipWriting, AnExceptionFromTheProgressHookCancelsTheAddAndLeavesAfterwards) {
    const std::string before = previousArchive();
    const std::string big = put("Grande.ADT", tableContent(4'000'000));
    int calls = 0;
    // The hook throws on its third call; add must pass SilentAbort out and call the hook no more.
    const ZipWriter writer([&calls] {
        if (++calls == 3)
            throw SilentAbort();
    });
    EXPECT_THROW(writer.add(archive().string(), {big}), SilentAbort);
    EXPECT_EQ(calls, 3) << "no progress after the cancellation";
    EXPECT_EQ(readFile(archive()), before);
    EXPECT_EQ(folderContents(staging), std::vector<std::string>{"Teste.zip"}) << "no temporary file left";
}

TEST_F(ZipWriting, ReportsProgressThroughoutALargeAdd) {
    int calls = 0;
    const ZipWriter writer([&calls] { ++calls; });
    writer.add(archive().string(), {put("Grande.ADT", tableContent(4'000'000))});
    // More than 20 calls for one file show that progress is reported during the write itself.
    EXPECT_GT(calls, 20);
}

// A full disk while the archive is written.
TEST_F(ZipWriting, ADiskFullWhileWritingKeepsTheExistingArchive) {
    // Per the skip message, this mounts a small 1m tmpfs over staging. The 1,500,000 bytes of
    // noise cannot shrink, so the new archive cannot fit.
    const SmallDisk disk(staging, "1m");
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small tmpfs is not permitted here";
    // The old archive is written after the mount, so it too lies on the small disk.
    const std::string before = previousArchive();
    const std::string message = addFailure({put("Ruido.ADT", noiseContent(1'500'000))});
    EXPECT_NE(message.find("Cannot write " + archive().string()), std::string::npos) << message;
    EXPECT_EQ(readFile(archive()), before);
    EXPECT_EQ(folderContents(staging), std::vector<std::string>{"Teste.zip"}) << "no temporary file left";
}

} // namespace
