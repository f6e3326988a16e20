// Listings and downloads from the local pyftpdlib server of tools/ftp-server.py, as the support
// staff's tool reads the shops' folders.
#include "ftp/FtpClient.h"
#include "ftp/tests/HostingFixture.h"
#include "ftp/tests/LocalFtpServer.h"
#include "tests/support/FailureOf.h"

#include <gmock/gmock.h>

namespace vitrano::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// Each case logs an FtpClient in to a LocalFtpServer and downloads into the single local path
// below, which every download of the case reuses.
class FtpDownload : public HostingFixture {
protected:
    void connect(const LocalFtpServer& server) {
        client.connect(server.address(), kHostingUser, kHostingPassword);
    }

    // Reads the local copy back whole, so it can be compared byte for byte with what the server
    // held.
    std::string downloaded() const { return fileContents(local); }

    ftp::FtpClient client;
    std::filesystem::path local = root / "baixado.zip";
};

TEST_F(FtpDownload, ListsTheFolderWithAccentedNamesAndFetchesFilesByteForByte) {
    const auto folder = home / "lojas" / "mercado";
    // The accented name is built through platform::fsPath, and the listing must give it back as
    // the same UTF-8 text.
    std::ofstream(folder / platform::fsPath("BACKUP_Vitrano_12122026_SãoJoão.zip")) << "a";
    std::ofstream(folder / "BACKUP_Vitrano_11122026_Mercado.zip.parcial") << "b";
    std::filesystem::create_directory(folder / "antigos");
    LocalFtpServer server(home);
    connect(server);

    // nameList gives bare names, files and subfolders alike, including the .parcial leftover; the
    // order is not relied on.
    EXPECT_THAT(client.nameList("/lojas/mercado"),
                UnorderedElementsAre("BACKUP_Vitrano_12122026_SãoJoão.zip",
                                     "BACKUP_Vitrano_11122026_Mercado.zip.parcial", "antigos"));
    EXPECT_THAT(client.nameList("/lojas"), UnorderedElementsAre("mercado"));

    // Empty, one byte, one byte past a block (so the last block holds a single byte), and several
    // megabytes.
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, ftp::kFtpBlockSize + 1, std::size_t{5'000'000}}) {
        const std::string bytes = patternBytes(size);
        std::ofstream(folder / "arquivo.zip", std::ios::binary) << bytes;
        std::vector<std::int64_t> told;
        // The total is stored negated so both callbacks share one vector and it can be told from a
        // count: 5,000,000 bytes should start with -5000000 and end with 5000000.
        client.onWorkBegin = [&told](std::int64_t total) { told.push_back(-total); };
        client.onWork = [&told](std::int64_t received) { told.push_back(received); };

        EXPECT_EQ(client.get("/lojas/mercado/arquivo.zip", platform::utf8Path(local)),
                  static_cast<std::int64_t>(size));
        // Compared with EXPECT_TRUE so that a mismatch prints the size, not megabytes of bytes.
        EXPECT_TRUE(downloaded() == bytes) << size;
        ASSERT_FALSE(told.empty());
        EXPECT_EQ(told.front(), -static_cast<std::int64_t>(size)); // the size first, from SIZE
        // For an empty file the negated total is also 0, so the last entry proves nothing and is
        // checked only for nonempty files.
        if (size > 0) {
            EXPECT_EQ(told.back(), static_cast<std::int64_t>(size));
        }
    }
}

TEST_F(FtpDownload, AMissingFileOrFolderIsRaisedAndTheConnectionGoesOn) {
    std::ofstream(home / "lojas" / "mercado" / "BACKUP_Vitrano_12122026_Mercado.zip") << "zip";
    LocalFtpServer server(home);
    connect(server);

    // After both failures, the connected check and the listing show the control connection
    // survives them.
    EXPECT_THAT(failureOf([&] { client.get("/lojas/mercado/nenhum.zip", platform::utf8Path(local)); }),
                HasSubstr("No such file or directory"));
    EXPECT_THAT(failureOf([&] { client.nameList("/lojas/nenhuma"); }),
                HasSubstr("No such file or directory"));
    ASSERT_TRUE(client.connected());
    EXPECT_THAT(client.nameList("/lojas/mercado"),
                UnorderedElementsAre("BACKUP_Vitrano_12122026_Mercado.zip"));
}

// A download that ends short of the size the server reported is no copy of the file, whatever the
// server says of it.
TEST_F(FtpDownload, ADownloadShortOfTheReportedSizeIsRaised) {
    std::ofstream(home / "lojas" / "mercado" / "arquivo.zip", std::ios::binary) << patternBytes(100'000);
    // shortDownloads makes the server stop sending after 40,000 bytes, while the file it reports
    // is 100,000.
    LocalFtpServer server(home, {.shortDownloads = 40'000});
    connect(server);

    EXPECT_EQ(failureOf([&] { client.get("/lojas/mercado/arquivo.zip", platform::utf8Path(local)); }),
              "Received 40000 of the 100000 bytes of \"/lojas/mercado/arquivo.zip\".");
}

// A download cut short is continued from its end; a local file larger than the server's, or one not
// to be continued, is replaced.
TEST_F(FtpDownload, ContinuesALocalFileFromItsEnd) {
    const std::string bytes = patternBytes(300000);
    std::ofstream(home / "lojas" / "mercado" / "BACKUP_Vitrano_12122026_Mercado.zip", std::ios::binary) << bytes;
    LocalFtpServer server(home);
    connect(server);
    // held is what the local file holds before the download, and received is what get should
    // return. A 120,000-byte prefix that is continued gets 300,000 − 120,000 = 180,000 and the
    // whole file gets 0. A file one byte longer, or any file with continueFile false, is fetched
    // whole: 300,000.
    const struct {
        std::string held;
        bool continueFile;
        std::int64_t received;
    } cases[] = {
        {bytes.substr(0, 120000), true, 180000},
        {bytes, true, 0},
        {bytes + "x", true, 300000},
        {bytes.substr(0, 120000), false, 300000},
    };
    for (const auto& c : cases) {
        // trunc rewrites the local file for each case, so the previous case's complete copy does
        // not count as held.
        std::ofstream(local, std::ios::binary | std::ios::trunc) << c.held;
        EXPECT_EQ(client.get("/lojas/mercado/BACKUP_Vitrano_12122026_Mercado.zip", platform::utf8Path(local),
                             c.continueFile),
                  c.received);
        EXPECT_TRUE(downloaded() == bytes);
    }
}

TEST_F(FtpDownload, ALocalFileThatCannotBeWrittenIsRaisedBeforeTheTransfer) {
    std::ofstream(home / "lojas" / "mercado" / "arquivo.zip") << "zip";
    LocalFtpServer server(home);
    connect(server);

    // The target's parent folder does not exist, so opening it fails; the listing afterwards shows
    // the connection was left usable.
    EXPECT_THAT(failureOf([&] {
                    client.get("/lojas/mercado/arquivo.zip",
                               platform::utf8Path(root / "nenhuma" / "baixado.zip"));
                }),
                HasSubstr("for writing"));
    EXPECT_THAT(client.nameList("/lojas/mercado"), UnorderedElementsAre("arquivo.zip"));
}

} // namespace
} // namespace vitrano::testing
