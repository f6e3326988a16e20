// Linux only (signals to the server process): the local pyftpdlib server of tools/ftp-server.py
// stopping or dropping the data connection in the middle of a transfer, naming another host in its
// passive replies, and a remote folder that would lead into another shop's folder.
#include "ftp/tests/HostingFixture.h"
#include "ftp/FtpUpload.h"
#include "ftp/tests/LocalFtpServer.h"
#include "platform/Digest.h"

#include <csignal>
#include <gmock/gmock.h>

namespace vitrano::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr char kArchiveName[] = "BACKUP_Vitrano_12122026_Mercado Central.zip";

// Lets a stopped process go on, whatever the test's outcome, so that it can be ended.
struct ContinuesOnExit {
    pid_t pid;
    ~ContinuesOnExit() { kill(pid, SIGCONT); }
};

using FtpRealServerFault = HostingFixture;

// The server stops reading (SIGSTOP) once the first blocks are out: the transfer ends as failed
// at the stall limit, and nothing reached the archive's own name.
TEST_F(FtpRealServerFault, AServerThatStopsMidTransferFailsItAtTheStallLimit) {
    const std::string bytes = patternBytes(64u << 20);
    const std::string archive = stageArchive(kArchiveName, bytes);
    LocalFtpServer server(home);
    const ContinuesOnExit resume{static_cast<pid_t>(server.pid())};
    ftp::FtpUpload upload(desktop.eventLoop(), server.address(), ftp::FtpUploadOptions{{.sendStall = 1s}});
    desktop.atPump(3, [&server] { kill(server.pid(), SIGSTOP); });

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(upload.run(archive, "lojas/mercado", true, progress), ftp::UploadOutcome::Failed);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_FALSE(upload.connected());
    EXPECT_THAT(progress.endings(), ElementsAre("failed"));

    kill(server.pid(), SIGCONT);
    std::this_thread::sleep_for(500ms); // the server takes in what was on its way
    EXPECT_FALSE(std::filesystem::exists(home / "lojas" / "mercado" / kArchiveName));
    // A server that stopped answering is asked nothing more: the part stays under the temporary name.
    const auto temporary = home / "lojas" / "mercado" / (std::string(kArchiveName) + ".parcial");
    if (std::filesystem::exists(temporary)) {
        EXPECT_LT(std::filesystem::file_size(temporary), bytes.size());
    }
}

// The server drops the data connection about 70 % of the way through the first upload: the archive
// an earlier upload of the day left stays as it was, the part that arrived stays under the
// temporary name, and the next attempt sends only the rest.
TEST_F(FtpRealServerFault, ATransferCutShortLeavesTheEarlierArchiveAndTheNextAttemptSendsTheRest) {
    const auto folder = home / "lojas" / "mercado";
    const std::string earlier = patternBytes(3u << 20).substr(1000);
    std::ofstream(folder / kArchiveName, std::ios::binary) << earlier;
    const std::string bytes = patternBytes(16u << 20);
    const std::string archive = stageArchive(kArchiveName, bytes);
    const auto temporary = folder / ftp::temporaryName(kArchiveName, platform::sha256HexOfFile(archive));
    LocalFtpServer server(home, {.cutFirstUploadAt = 11 << 20});
    auto upload = uploadTo(server.address());

    EXPECT_EQ(upload->run(archive, "lojas/mercado", true, progress), ftp::UploadOutcome::Failed);
    EXPECT_FALSE(upload->connected());
    EXPECT_EQ(upload->lastTransfer().bytesSent, 0);
    EXPECT_TRUE(upload->lastTransfer().failure);
    EXPECT_THAT(filesUnder(folder), ElementsAreArray({folder / kArchiveName, temporary}));
    EXPECT_TRUE(fileContents(folder / kArchiveName) == earlier);
    const auto held = static_cast<std::int64_t>(std::filesystem::file_size(temporary));
    EXPECT_GE(held, 11 << 20);

    EXPECT_EQ(upload->run(archive, "lojas/mercado", true, progress), ftp::UploadOutcome::Completed);
    EXPECT_EQ(upload->lastTransfer().bytesSent, static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(upload->lastTransfer().resumedFrom, held);
    EXPECT_THAT(filesUnder(folder), ElementsAreArray({folder / kArchiveName}));
    EXPECT_TRUE(fileContents(folder / kArchiveName) == bytes);
    EXPECT_THAT(progress.endings(), ElementsAre("failed", "sent"));
}

// A temporary file of another archive (another digest) is removed, and this archive goes whole.
TEST_F(FtpRealServerFault, AStaleTemporaryFileOfAnotherArchiveIsReplaced) {
    const auto folder = home / "lojas" / "mercado";
    const std::string stale = ftp::temporaryName(kArchiveName, std::string(64, 'a'));
    std::ofstream(folder / stale, std::ios::binary) << patternBytes(1u << 20);
    const std::string bytes = patternBytes(2u << 20).substr(7);
    const std::string archive = stageArchive(kArchiveName, bytes);
    LocalFtpServer server(home);
    auto upload = uploadTo(server.address());

    EXPECT_EQ(upload->run(archive, "lojas/mercado", true, progress), ftp::UploadOutcome::Completed);
    EXPECT_EQ(upload->lastTransfer().resumedFrom, 0);
    EXPECT_THAT(filesUnder(folder), ElementsAreArray({folder / kArchiveName}));
    EXPECT_TRUE(fileContents(folder / kArchiveName) == bytes);
}

// Nothing listens on 127.0.0.2: the archive can only have reached the server at its own address.
TEST_F(FtpRealServerFault, APassiveReplyNamingAnotherHostStillStoresOnTheServer) {
    const std::string bytes = patternBytes(1000000);
    const std::string archive = stageArchive(kArchiveName, bytes);
    LocalFtpServer server(home, {.passiveAddress = "127.0.0.2"});
    ftp::FtpUpload upload(desktop.eventLoop(), server.address());

    ASSERT_EQ(upload.run(archive, "lojas/mercado", true, progress), ftp::UploadOutcome::Completed);
    EXPECT_TRUE(fileContents(home / "lojas" / "mercado" / kArchiveName) == bytes);
    EXPECT_THAT(progress.endings(), ElementsAre("sent"));
}

TEST_F(FtpRealServerFault, ARemoteFolderLeadingIntoAnotherShopsFolderStoresNothing) {
    std::filesystem::create_directories(home / "lojas" / "padaria");
    const std::string archive = stageArchive(kArchiveName, "zip");
    LocalFtpServer server(home);
    ftp::FtpUpload upload(desktop.eventLoop(), server.address());

    EXPECT_EQ(upload.run(archive, "lojas/mercado/../padaria", true, progress), ftp::UploadOutcome::Failed);
    EXPECT_THAT(progress.endings(), ElementsAre("failed"));
    EXPECT_THAT(filesUnder(home), IsEmpty());
}

} // namespace
} // namespace vitrano::testing
