// An archive up and back over TLS, control and data connections, against pyftpdlib's TLS handler:
// on Linux with OpenSSL, and on Windows (under Wine) with the system's Schannel.
#include "ftp/FtpClient.h"
#include "ftp/KnownServers.h"
#include "ftp/tests/HostingFixture.h"
#include "ftp/tests/LocalFtpServer.h"

#include <gmock/gmock.h>

namespace vitrano::testing {
namespace {

// A self-signed certificate for 127.0.0.1 with its key, made for these tests by the openssl tool.
constexpr char kCertificate[] = VITRANO_TLS_TEST_CERTIFICATE;
// The SHA-256 of its public key, as `openssl x509 -pubkey -noout | openssl pkey -pubin -outform der |
// sha256sum` prints it.
constexpr char kCertificateKey[] = "e2f943c6e181b85c5b6534c39a558f21b3ef66d0a3c98a0fd804f2e46f9c0acc";

using FtpTlsRoundTrip = HostingFixture;

TEST_F(FtpTlsRoundTrip, UploadListingAndDownloadAreByteForByteAndTheKeyIsRemembered) {
    const std::string name = "BACKUP_Vitrano_12122026_Mercado.zip";
    const std::string bytes = patternBytes(2 * 1024 * 1024 + 77);
    const std::string archive = stageArchive(name, bytes);
    LocalFtpServer server(home, {.tlsCertificate = kCertificate});
    const auto knownServers = std::make_shared<ftp::KnownServers>(config::knownServersFile());

    ftp::FtpClient client({}, {}, knownServers);
    client.connect(server.address(), kHostingUser, kHostingPassword);
    ASSERT_TRUE(client.secured());
    EXPECT_EQ(client.put(archive, "/lojas/mercado/" + name), static_cast<std::int64_t>(bytes.size()));
    EXPECT_THAT(client.nameList("/lojas/mercado"), ::testing::ElementsAre(name));
    const std::string downloaded = platform::utf8Path(root / "baixado.zip");
    EXPECT_EQ(client.get("/lojas/mercado/" + name, downloaded), static_cast<std::int64_t>(bytes.size()));
    client.quit();
    EXPECT_TRUE(fileContents(home / "lojas" / "mercado" / name) == bytes);
    EXPECT_TRUE(fileContents(platform::fsPath(downloaded)) == bytes);

    EXPECT_EQ(knownServers->keyOf(server.address()), kCertificateKey);
    client.connect(server.address(), kHostingUser, kHostingPassword);
    EXPECT_TRUE(client.secured());
    EXPECT_EQ(client.connectionNote(), ""); // the key remembered
    client.quit();
}

} // namespace
} // namespace vitrano::testing
