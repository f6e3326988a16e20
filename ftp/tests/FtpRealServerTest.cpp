// Uploads to the local pyftpdlib server of tools/ftp-server.py, read back byte for byte.
#include "ftp/tests/HostingFixture.h"
#include "ftp/tests/LocalFtpServer.h"

#include <gmock/gmock.h>

namespace vitrano::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

using FtpRealServer = HostingFixture;

// Each value given to the instantiation below is an archive size in bytes, and every size runs the
// whole store-and-read-back check against a real local server.
class FtpRealServerStores : public FtpRealServer, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(FtpRealServerStores, TheArchiveByteForByte) {
    const std::size_t size = GetParam();
    const std::string name = "BACKUP_Vitrano_12122026_Mercado Central.zip";
    const std::string bytes = patternBytes(size);
    // The archive is staged under its final name. The server's files live in the fixture's `home`
    // folder, so the test reads back what was stored straight from disk.
    const std::string archive = stageArchive(name, bytes);
    LocalFtpServer server(home);
    auto upload = uploadTo(server.address());

    // ASSERT rather than EXPECT, so the checks on disk below never run on a file that was not
    // stored. The upload must also have closed its connection by the time `run` returns.
    ASSERT_EQ(upload->run(archive, "lojas/mercado", true, progress), ftp::UploadOutcome::Completed);
    EXPECT_FALSE(upload->connected());
    const auto stored = home / "lojas" / "mercado" / name;
    ASSERT_TRUE(std::filesystem::exists(stored));
    // A single file under the whole home tree shows that the temporary copy was renamed onto the
    // final name. Had it been copied instead, both files would be listed.
    EXPECT_THAT(filesUnder(home), ElementsAreArray({stored})); // nothing left under the temporary name
    // `bytesSent` counts the whole archive. For the empty archive it is 0, yet the run still
    // completes.
    EXPECT_EQ(upload->lastTransfer().bytesSent, static_cast<std::int64_t>(size));
    EXPECT_EQ(std::filesystem::file_size(stored), size);
    EXPECT_TRUE(fileContents(stored) == bytes);
    // The event loop runs once per block, rounded up. With 32768-byte blocks, as the progress
    // steps in the wire test show, 32769 bytes give (32769 + 32767) / 32768 = 2 pumps, 32768 give
    // 1, 1 gives 1 and 0 gives 0.
    EXPECT_EQ(desktop.pumps(), static_cast<int>((size + ftp::kFtpBlockSize - 1) / ftp::kFtpBlockSize));
    EXPECT_EQ(progress.sent, progress.total);
    EXPECT_THAT(progress.endings(), ElementsAre("sent"));
}

// The sizes sit at the edges: empty, one byte, exactly one 32768-byte block, one byte past it, and
// over 100 MiB with an odd tail. The name generator turns 32769 into the test name "32769_bytes".
INSTANTIATE_TEST_SUITE_P(Sizes, FtpRealServerStores,
                         ::testing::Values(0, 1, 32768, 32769, 100 * 1024 * 1024 + 12345),
                         [](const auto& info) { return std::to_string(info.param) + "_bytes"; });

TEST_F(FtpRealServer, StoresAnAccentedNameInUtf8) {
    const std::string name = "BACKUP_Vitrano_12122026_Padaria São João.zip";
    const std::string archive = stageArchive(name, "zip bytes");
    LocalFtpServer server(home);
    auto upload = uploadTo(server.address());

    ASSERT_EQ(upload->run(archive, "lojas", true, progress), ftp::UploadOutcome::Completed);
    // `platform::fsPath` turns the UTF-8 name into a filesystem path, so this reads the file under
    // the accented name itself rather than under a byte-for-byte look-alike.
    EXPECT_EQ(fileContents(home / "lojas" / platform::fsPath(name)), "zip bytes");
}

TEST_F(FtpRealServer, ReplacesAFileOfTheSameName) {
    const std::string name = "BACKUP_Vitrano_12122026_Mercado.zip";
    // The older file is longer than the new 3-byte archive. If the file were overwritten in place
    // without truncation, a leftover tail would show.
    std::ofstream(home / "lojas" / name) << "an older and longer upload";
    const std::string archive = stageArchive(name, "new");
    LocalFtpServer server(home);
    auto upload = uploadTo(server.address());

    ASSERT_EQ(upload->run(archive, "lojas", true, progress), ftp::UploadOutcome::Completed);
    EXPECT_EQ(fileContents(home / "lojas" / name), "new");
}

TEST_F(FtpRealServer, AMissingRemoteFolderOrARefusedStoreFailsTheTransfer) {
    const std::string archive = stageArchive("BACKUP_Vitrano_12122026_Mercado.zip", "zip");
    // There are two failing setups: a folder that does not exist on an ordinary server, and an
    // existing folder on a server that refuses every store.
    for (const auto& [folder, refuse] :
         {std::pair<std::string, bool>{"lojas/nenhuma", false}, {"lojas", true}}) {
        // A fresh server is built per case, because `refuseStore` is fixed when the server starts.
        LocalFtpServer server(home, {.refuseStore = refuse});
        auto upload = uploadTo(server.address());
        EXPECT_EQ(upload->run(archive, folder, true, progress), ftp::UploadOutcome::Failed) << folder;
        EXPECT_FALSE(upload->connected());
    }
    // `progress` is shared by both runs, so its endings pile up: one "failed" per case.
    EXPECT_THAT(progress.endings(), ElementsAre("failed", "failed"));
    EXPECT_FALSE(std::filesystem::exists(home / "lojas" / "BACKUP_Vitrano_12122026_Mercado.zip"));
}

// A server that renames nothing gets the archive straight under its name only when it holds no
// archive of that name: the day's earlier archive is never removed before its replacement is whole.
TEST_F(FtpRealServer, AServerThatRefusesRenamesKeepsTheDaysArchiveOrGetsTheArchiveUnderItsName) {
    const std::string name = "BACKUP_Vitrano_12122026_Mercado.zip";
    const std::string archive = stageArchive(name, "new");
    LocalFtpServer server(home, {.refuseRename = true});
    const std::string refused = "the FTP server refused to rename the archive from its temporary name "
                                "(Permission denied.)";

    // The first run finds no archive of that name on the server. After the rename is refused, the
    // archive is stored directly under its final name, and the note records both steps.
    auto upload = uploadTo(server.address());
    ASSERT_EQ(upload->run(archive, "lojas", true, progress), ftp::UploadOutcome::Completed);
    EXPECT_THAT(filesUnder(home), ElementsAreArray({home / "lojas" / name}));
    EXPECT_EQ(fileContents(home / "lojas" / name), "new");
    // 3 is the length of "new".
    EXPECT_EQ(upload->lastTransfer().bytesSent, 3);
    EXPECT_EQ(upload->lastTransfer().note, refused + "; it was stored under its final name instead");

    // Puts a complete earlier archive in place. The next run must now fail rather than remove it
    // or store over it before a replacement is whole.
    std::ofstream(home / "lojas" / name) << "the morning's complete archive";
    EXPECT_EQ(upload->run(archive, "lojas", true, progress), ftp::UploadOutcome::Failed);
    EXPECT_THAT(filesUnder(home), ElementsAreArray({home / "lojas" / name}));
    EXPECT_EQ(fileContents(home / "lojas" / name), "the morning's complete archive");
    // On failure nothing counts as sent, even though bytes may have crossed the wire.
    EXPECT_EQ(upload->lastTransfer().bytesSent, 0);
    ASSERT_TRUE(upload->lastTransfer().failure);
    EXPECT_EQ(upload->lastTransfer().failure->kind(), platform::FailureKind::Transfer);
    EXPECT_THAT(progress.endings(), ElementsAre("sent", "failed"));
}

// IIS renames only onto a free name: the day's earlier archive is set aside for the moment of the
// rename, and the new one takes its name whole, never through a direct store that could be cut short.
TEST_F(FtpRealServer, AServerThatRenamesOnlyOntoAFreeNameGetsTheEarlierArchiveSetAsideFirst) {
    const std::string name = "BACKUP_Vitrano_12122026_Mercado.zip";
    std::ofstream(home / "lojas" / name) << "the morning's archive";
    const std::string archive = stageArchive(name, "the afternoon's");
    // This server renames only onto a name that is free. The morning's archive already holds the
    // target name, so the plain rename fails until that archive is moved.
    LocalFtpServer server(home, {.refuseRenameOver = true});
    auto upload = uploadTo(server.address());

    ASSERT_EQ(upload->run(archive, "lojas", true, progress), ftp::UploadOutcome::Completed);
    // One file is left: neither the set-aside copy nor the temporary file remains.
    EXPECT_THAT(filesUnder(home), ElementsAreArray({home / "lojas" / name}));
    EXPECT_EQ(fileContents(home / "lojas" / name), "the afternoon's");
    // 15 is the length of "the afternoon's".
    EXPECT_EQ(upload->lastTransfer().bytesSent, 15);
    EXPECT_EQ(upload->lastTransfer().note,
              "the FTP server refused to rename the archive from its temporary "
              "name (Permission denied.); it did once the day's earlier archive was set aside");
}

TEST_F(FtpRealServer, AWrongPasswordIsRaised) {
    LocalFtpServer server(home);
    ftp::FtpClient client;
    // A refused login raises `platform::Failure` out of `connect`, and leaves the client
    // disconnected.
    EXPECT_THROW(client.connect(server.address(), kHostingUser, "wrong"), platform::Failure);
    EXPECT_FALSE(client.connected());
}

} // namespace
} // namespace vitrano::testing
