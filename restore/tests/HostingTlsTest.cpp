// The support staff's tool meets the hosting server over TLS as the agent does, with the agent's
// keys of the servers, and takes a new key only through confiar-servidor: against pure-ftpd.
#include "ftp/KnownServers.h"
#include "ftp/tests/HostingFixture.h"
#include "ftp/tests/LocalFtpServer.h"
#include "ftp/tests/PureFtpServer.h"
#include "platform/Environment.h"
#include "restore/HostingServer.h"
#include "restore/Messages.h"
#include "restore/tests/ToolRun.h"

#include <gmock/gmock.h>

namespace vitrano::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Tests that restore::HostingServer lists and downloads from a pure-ftpd server over TLS and
// stores the server's key in the known-servers file. A server whose certificate has changed is
// refused until the tool's confiar-servidor command stores the new key. For a plain FTP server,
// confiar-servidor stores nothing. The fixture makes two certificates, so a test can restart the
// server on the same port with a different key.
constexpr char kName[] = "BACKUP_Vitrano_12122026_Mercado.zip";

class HostingOverTls : public HostingFixture {
protected:
    HostingOverTls() {
        makeCertificate(certificate);
        makeCertificate(newCertificate);
        // Puts the 300000-byte archive in home's lojas/mercado, the folder the tests list and
        // download from.
        std::ofstream(home / "lojas" / "mercado" / kName, std::ios::binary) << bytes;
    }
    // Clears the variables that pointAt sets, so a later test's tool run does not reach an earlier
    // test's server.
    ~HostingOverTls() override {
        platform::unsetEnvironmentVariable("VITRANO_FTP_HOST");
        platform::unsetEnvironmentVariable("VITRANO_FTP_PORT");
    }

    // The tool's switches pointed at the server.
    void pointAt(const config::ServerAddress& server) {
        platform::setEnvironmentVariable("VITRANO_FTP_HOST", server.host);
        platform::setEnvironmentVariable("VITRANO_FTP_PORT", std::to_string(server.port));
    }

    // Reads the known-servers file again on each call, so it shows what the test process or a
    // runTool child wrote there.
    std::optional<std::string> keyInFile(const config::ServerAddress& server) const {
        return ftp::KnownServers(config::knownServersFile()).keyOf(server);
    }

    const std::string bytes = patternBytes(300000);
    fs::path serverFolder = root / "pure-ftpd";
    fs::path certificate = root / "server.pem", newCertificate = root / "new-server.pem";
};

TEST_F(HostingOverTls, ListsAndDownloadsOverTlsWithTheKeyRemembered) {
    PureFtpServer server(serverFolder, home, certificate);
    {
        // The block scope ends the session before the downloaded file and the stored key are
        // checked. The progress callback ignores its two values.
        restore::HostingServer hosting(server.address());
        EXPECT_THAT(hosting.archives("lojas/mercado"), ElementsAre(::testing::Field(&restore::RemoteArchive::name, kName)));
        hosting.download("lojas/mercado", kName, platform::utf8Path(root / "baixado.zip"), [](auto, auto) {});
    }
    EXPECT_TRUE(fileContents(root / "baixado.zip") == bytes);
    EXPECT_TRUE(keyInFile(server.address()));
}

TEST_F(HostingOverTls, ANewKeyIsRefusedUntilConfiarServidorTakesIt) {
    int port = 0;
    {
        // The first server stores its key and then shuts down with its scope, which frees the port
        // for the second server.
        PureFtpServer server(serverFolder, home, certificate);
        port = server.address().port;
        restore::HostingServer first(server.address());
    }
    const config::ServerAddress address{"127.0.0.1", port};
    const std::optional<std::string> firstKey = keyInFile(address);
    ASSERT_TRUE(firstKey);

    // Same port, other certificate: the address the file knows now presents a key that does not
    // match.
    PureFtpServer server(serverFolder, home, newCertificate, port);
    pointAt(address);
    try {
        restore::HostingServer hosting(address);
        // Reached only if the constructor accepted the changed key without throwing.
        ADD_FAILURE() << "the new key was taken";
    } catch (const platform::Failure& failure) {
        EXPECT_EQ(failure.kind(), platform::FailureKind::ServerIdentity);
        EXPECT_THAT(restore::failureMessage(failure),
                    HasSubstr("O servidor de backup (127.0.0.1:" + std::to_string(port) +
                              ") não se identificou como o servidor conhecido"));
        EXPECT_THAT(restore::failureMessage(failure), HasSubstr("vitrano-restaurar confiar-servidor"));
    }
    // The refusal must leave the stored key as it was.
    EXPECT_EQ(keyInFile(address), firstKey);

    const ToolRun trusted = runTool({"confiar-servidor"});
    EXPECT_EQ(trusted.exitCode, 0) << trusted.err;
    EXPECT_THAT(trusted.out, HasSubstr("Chave guardada (SHA-256): " + *firstKey + "\n"));
    const std::optional<std::string> newKey = keyInFile(address);
    ASSERT_TRUE(newKey);
    EXPECT_NE(newKey, firstKey);
    EXPECT_THAT(trusted.out, HasSubstr("Chave atual (SHA-256):    " + *newKey + "\n"));
    EXPECT_THAT(trusted.out, HasSubstr("Chave nova guardada em " + config::knownServersFile()));

    restore::HostingServer hosting(address);
    EXPECT_EQ(hosting.archives("lojas/mercado").size(), 1u);
    // A second run finds the key already stored and reports that nothing changed.
    EXPECT_THAT(runTool({"confiar-servidor"}).out, HasSubstr("A chave não mudou. Nada foi mudado.\n"));
}

TEST_F(HostingOverTls, ConfiarServidorChangesNothingForAServerWithoutTls) {
    LocalFtpServer server(home);
    pointAt(server.address());
    const ToolRun run = runTool({"confiar-servidor"});
    // Exit code 2 for a server without TLS, and afterwards no key is stored for its address.
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_THAT(run.err, HasSubstr("não oferece conexão segura (TLS)"));
    EXPECT_EQ(keyInFile(server.address()), std::nullopt);
}

} // namespace
} // namespace vitrano::testing
