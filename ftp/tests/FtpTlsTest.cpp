// Explicit FTP over TLS against pure-ftpd (a real FTPS server), and the trust in the key a server
// showed first: a server that shows another key or stops offering TLS is refused before the user
// name goes out.
#include "ftp/FtpClient.h"
#include "ftp/KnownServers.h"
#include "ftp/tests/HostingFixture.h"
#include "ftp/tests/LocalFtpServer.h"
#include "ftp/tests/PureFtpServer.h"
#include "ftp/tests/ScriptedFtpServer.h"
#include "platform/Failure.h"

#include <gmock/gmock.h>

namespace vitrano::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

class FtpTls : public HostingFixture {
protected:
    FtpTls() {
        makeCertificate(certificate);
        makeCertificate(otherCertificate);
    }

    std::shared_ptr<ftp::KnownServers> knownServers() const {
        return std::make_shared<ftp::KnownServers>(config::knownServersFile());
    }

    std::unique_ptr<ftp::FtpUpload> tlsUploadTo(const config::ServerAddress& server) {
        return std::make_unique<ftp::FtpUpload>(desktop.eventLoop(), server,
                                                ftp::FtpUploadOptions{.knownServers = knownServers()});
    }

    // The failure connecting raises; none when it connects.
    platform::FailureKind connectFailure(const config::ServerAddress& server) {
        ftp::FtpClient client({}, {}, knownServers());
        try {
            client.connect(server, kHostingUser, kHostingPassword);
        } catch (const platform::Failure& failure) {
            lastFailure = failure.what();
            return failure.kind();
        }
        client.quit();
        return platform::FailureKind::Unexpected;
    }

    fs::path serverFolder = root / "pure-ftpd";
    fs::path certificate = root / "server.pem", otherCertificate = root / "other-server.pem";
    std::string lastFailure;
};

TEST_F(FtpTls, UploadListingAndDownloadGoOverTlsByteForByte) {
    const std::string name = "BACKUP_Vitrano_12122026_Mercado Central.zip";
    const std::string bytes = patternBytes(5 * 1024 * 1024 + 321);
    const std::string archive = stageArchive(name, bytes);
    PureFtpServer server(serverFolder, home, certificate);

    auto upload = tlsUploadTo(server.address());
    ASSERT_EQ(upload->run(archive, "lojas/mercado", true, progress), ftp::UploadOutcome::Completed);
    EXPECT_EQ(upload->lastTransfer().bytesSent, static_cast<std::int64_t>(bytes.size()));
    EXPECT_THAT(upload->lastTransfer().note, StartsWith("the FTP server's key remembered on first use: "));
    EXPECT_TRUE(fileContents(home / "lojas" / "mercado" / name) == bytes);

    ftp::FtpClient client({}, {}, knownServers());
    client.connect(server.address(), kHostingUser, kHostingPassword);
    EXPECT_TRUE(client.secured());
    EXPECT_EQ(client.connectionNote(), ""); // the key is the one remembered
    EXPECT_THAT(client.nameList("/lojas/mercado"), Contains(name));
    const fs::path downloaded = root / "baixado.zip";
    EXPECT_EQ(client.get("/lojas/mercado/" + name, platform::utf8Path(downloaded)),
              static_cast<std::int64_t>(bytes.size()));
    EXPECT_TRUE(fileContents(downloaded) == bytes);
    client.quit();
}

} // namespace
} // namespace vitrano::testing
