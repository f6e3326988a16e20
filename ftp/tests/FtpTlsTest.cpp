// Explicit FTP over TLS against pure-ftpd (a real FTPS server), and the trust in the key a server
// showed first: a server that shows another key or stops offering TLS is refused before the user
// name goes out.
#include "ftp/FtpClient.h"
#include "ftp/KnownServers.h"
#include "ftp/tests/HostingFixture.h"
#include "ftp/tests/LocalFtpServer.h"
#include "ftp/tests/LoopbackCapture.h"
#include "ftp/tests/PureFtpServer.h"
#include "ftp/tests/ScriptedFtpServer.h"
#include "platform/Environment.h"
#include "platform/Failure.h"
#include "platform/ScopeExit.h"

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
using Lines = std::vector<std::string>;

// Besides the hosting fixture, this adds a folder for pure-ftpd and two certificates, made afresh
// for each test. Because they differ, a server restarted with the other one shows a different key.
class FtpTls : public HostingFixture {
protected:
    FtpTls() {
        // `root`, from the base fixture, is built before these members, so the certificate paths
        // are valid here. The files exist before any test body starts a server.
        makeCertificate(certificate);
        makeCertificate(otherCertificate);
    }

    // Each call reads the known-servers file anew. Separate clients in one test therefore share
    // what was remembered only through that file.
    std::shared_ptr<ftp::KnownServers> knownServers() const {
        return std::make_shared<ftp::KnownServers>(config::knownServersFile());
    }

    // This upload is given the known-servers store, so its TLS session checks and records the
    // server's key just as a client connection does.
    std::unique_ptr<ftp::FtpUpload> tlsUploadTo(const config::ServerAddress& server) {
        return std::make_unique<ftp::FtpUpload>(desktop.eventLoop(), server,
                                                ftp::FtpUploadOptions{.knownServers = knownServers()});
    }

    // The kind of failure connecting raises; none when it connects.
    std::optional<platform::FailureKind> connectFailure(const config::ServerAddress& server) {
        // The client tries TLS with key checking. Any `platform::Failure` from `connect` is caught
        // here, its kind is returned, and its text is kept for the message checks.
        ftp::FtpClient client({}, {}, knownServers());
        try {
            client.connect(server, kHostingUser, kHostingPassword);
        } catch (const platform::Failure& failure) {
            lastFailure = failure.what();
            return failure.kind();
        }
        // On success the session is closed with QUIT, so the server is idle before the next
        // connection.
        client.quit();
        return std::nullopt;
    }

    fs::path serverFolder = root / "pure-ftpd";
    fs::path certificate = root / "server.pem", otherCertificate = root / "other-server.pem";
    // Holds the text of the most recent connect failure. Checks on it rely on `connectFailure`
    // having just failed.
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
    // The first session with this server has no remembered key, so it trusts the key it sees and
    // says so in the note.
    EXPECT_THAT(upload->lastTransfer().note, StartsWith("the FTP server's key remembered on first use: "));
    EXPECT_TRUE(fileContents(home / "lojas" / "mercado" / name) == bytes);

    ftp::FtpClient client({}, {}, knownServers());
    client.connect(server.address(), kHostingUser, kHostingPassword);
    EXPECT_TRUE(client.secured());
    // A new client reads the file the upload wrote. An empty note means the key matched and
    // nothing new was remembered.
    EXPECT_EQ(client.connectionNote(), ""); // the key is the one remembered
    EXPECT_THAT(client.nameList("/lojas/mercado"), Contains(name));
    const fs::path downloaded = root / "baixado.zip";
    EXPECT_EQ(client.get("/lojas/mercado/" + name, platform::utf8Path(downloaded)),
              static_cast<std::int64_t>(bytes.size()));
    EXPECT_TRUE(fileContents(downloaded) == bytes);
    client.quit();
}

// What crosses the loopback interface while an archive goes to a server over TLS holds neither the
// password nor the archive's bytes; over a plain session the password shows, so that the capture
// is seen to work.
TEST_F(FtpTls, NoByteOfThePasswordOrOfTheArchiveCrossesInClear) {
    // A packet capture on loopback needs root and tcpdump. Without them the test is skipped rather
    // than failed.
    if (!LoopbackCapture::runnable())
        GTEST_SKIP() << "capturing the loopback traffic needs root and tcpdump";
    // The process id makes the line's text particular to this run. Repeating the line until at
    // least 1 MiB gives an archive whose clear text would show up in any unencrypted capture.
    const std::string line = "Vitrano archive line " + std::to_string(platform::currentProcessId()) + " of this test\n";
    std::string bytes;
    while (bytes.size() < 1024 * 1024)
        bytes += line;
    const std::string archive = stageArchive("BACKUP_Vitrano_12122026_Mercado.zip", bytes);
    // This is the password exactly as it crosses the wire in a plain login.
    const std::string pass = std::string("PASS ") + kHostingPassword;
    {
        PureFtpServer server(serverFolder, home, certificate);
        // The filter covers the control port and the whole passive data port range, so the
        // archive's own connection is captured too.
        const auto [firstData, lastData] = server.passivePorts();
        LoopbackCapture capture(root / "tls.pcap", "tcp port " + std::to_string(server.address().port) +
                                                       " or tcp portrange " + std::to_string(firstData) + "-" +
                                                       std::to_string(lastData));
        ASSERT_EQ(tlsUploadTo(server.address())->run(archive, "lojas/mercado", true, progress),
                  ftp::UploadOutcome::Completed);
        const std::string captured = capture.stop();
        EXPECT_THAT(captured, HasSubstr("AUTH TLS")); // what goes before TLS is seen
        EXPECT_THAT(captured, Not(HasSubstr(kHostingPassword)));
        EXPECT_THAT(captured, Not(HasSubstr(kHostingUser)));
        EXPECT_THAT(captured, Not(HasSubstr(line)));
        // More than half the archive's size in captured bytes shows that the data connection was
        // seen. So the missing `line` means the data was encrypted, not that it was never
        // captured.
        EXPECT_GT(captured.size(), bytes.size() / 2); // the archive went through the ports captured, encrypted
    }
    // The plain upload is the control case: its capture must contain the PASS command, proving
    // that the same capture method would reveal clear text.
    LocalFtpServer plain(home);
    LoopbackCapture capture(root / "plain.pcap", "tcp port " + std::to_string(plain.address().port));
    ASSERT_EQ(uploadTo(plain.address())->run(archive, "lojas/mercado", true, progress), ftp::UploadOutcome::Completed);
    EXPECT_THAT(capture.stop(), HasSubstr(pass));
}

// The key remembered for the server, as the agent's file holds it.
std::optional<std::string> keyInFile(const config::ServerAddress& server) {
    return ftp::KnownServers(config::knownServersFile()).keyOf(server);
}

TEST_F(FtpTls, AServerMetOverTlsIsRefusedBeforeTheUserNameOnceItsKeyChangesOrItStopsOfferingTls) {
    // The port is kept so every later server listens at the same address, since remembered keys
    // are looked up by address.
    int port = 0;
    {
        PureFtpServer server(serverFolder, home, certificate);
        port = server.address().port;
        // The first connection trusts the key on first use and records it.
        EXPECT_EQ(connectFailure(server.address()), std::nullopt);
    }
    const config::ServerAddress address{"127.0.0.1", port};
    const std::optional<std::string> firstKey = keyInFile(address);
    ASSERT_TRUE(firstKey);
    // The remembered key is 64 lowercase hex characters, as a SHA-256 digest is written.
    EXPECT_THAT(*firstKey, ::testing::MatchesRegex("[0-9a-f]{64}"));

    for (const auto& [name, serverCertificate] :
         {std::pair<std::string, fs::path>{"another key", otherCertificate}, {"no TLS", fs::path()}}) {
        // The same port with the other certificate, or with an empty path so that no TLS is
        // offered.
        PureFtpServer server(serverFolder, home, serverCertificate, port);
        // Both changes are refused as a server-identity failure. The message names the address and
        // warns that the session may be intercepted.
        EXPECT_EQ(connectFailure(address), platform::FailureKind::ServerIdentity) << name;
        EXPECT_THAT(lastFailure, HasSubstr("127.0.0.1:" + std::to_string(port))) << name;
        EXPECT_THAT(lastFailure, HasSubstr("may be intercepted")) << name;
    }
    // Refused connections never overwrite the key first remembered.
    EXPECT_EQ(keyInFile(address), firstKey);

    // The same server again: the key remembered opens the session.
    PureFtpServer server(serverFolder, home, certificate, port);
    // Once the original certificate is back, the remembered key matches again and the connection
    // succeeds.
    EXPECT_EQ(connectFailure(address), std::nullopt);
}

TEST_F(FtpTls, AKnownServerWithAnotherKeySeesNoUserNameNorPassword) {
    const fs::path log = root / "commands.log";
    // The command log records every command the server receives, in order, so the test sees
    // exactly what was sent before the refusal.
    LocalFtpServer server(home, {.tlsCertificate = certificate.string(), .commandLog = log.string()});
    // Remembers a made-up key for this address, so the server counts as known but presents a
    // different key.
    ftp::KnownServers(config::knownServersFile()).remember(server.address(), std::string(64, '0'));

    EXPECT_EQ(connectFailure(server.address()), platform::FailureKind::ServerIdentity);
    // Only AUTH TLS and QUIT arrive. USER and PASS are never sent to a server whose key does not
    // match.
    EXPECT_EQ(fileContents(log), "AUTH TLS\nQUIT\n"); // QUIT over TLS, and nothing more
    // The refusal leaves the made-up key in place.
    EXPECT_EQ(keyInFile(server.address()), std::string(64, '0'));
}

// pure-ftpd gives no TLS 1.3 session to resume; pyftpdlib's TLS handler does.
TEST_F(FtpTls, TheDataConnectionResumesTheControlConnectionsSession) {
    // A file to list, so a data connection is opened.
    std::ofstream(home / "lojas" / "mercado" / "a.zip") << "zip";
    LocalFtpServer server(home, {.tlsCertificate = certificate.string()});
    ftp::FtpClient client({}, {}, knownServers());
    client.connect(server.address(), kHostingUser, kHostingPassword);
    EXPECT_THAT(client.nameList("/lojas/mercado"), ElementsAre("a.zip"));
    // The listing's data connection reuses the TLS session of the control connection. pyftpdlib's
    // handler supports this resumption.
    EXPECT_TRUE(client.dataSessionResumed());
    client.quit();
}

TEST_F(FtpTls, AKeyTheSystemVouchesForReplacesTheOneRemembered) {
    PureFtpServer server(serverFolder, home, otherCertificate);
    // A made-up key is remembered for this address. It differs from the one the server will
    // present.
    ftp::KnownServers(config::knownServersFile()).remember(server.address(), std::string(64, '0'));
    // The system's trust store, as OpenSSL takes it from the environment, holds the server's certificate.
    platform::setEnvironmentVariable("SSL_CERT_FILE", otherCertificate.string());
    // Unsets the variable when the test ends, so later tests in the process do not trust this
    // certificate.
    const platform::ScopeExit restore([] { platform::unsetEnvironmentVariable("SSL_CERT_FILE"); });

    // Because the system store vouches for the certificate, the mismatch with the remembered key
    // does not refuse the connection.
    EXPECT_EQ(connectFailure(server.address()), std::nullopt);
    EXPECT_THAT(keyInFile(server.address()), ::testing::Optional(::testing::MatchesRegex("[0-9a-f]{64}")));
    // The file now holds the server's real key in place of the made-up one.
    EXPECT_NE(keyInFile(server.address()), std::string(64, '0'));
}

struct ScriptedCase {
    std::string name;
    FtpScript script;
    std::vector<std::string> commands; // as the server received them
    // This is matched as a prefix of the connection note. The empty default matches any note.
    std::string note = {};
};

// Lets gtest print a failing case by its name alone.
std::ostream& operator<<(std::ostream& out, const ScriptedCase& c) {
    return out << c.name;
}

// Lets the scripted server accept a second connection, for the cases where the client connects
// again without TLS.
FtpScript twoSessions(std::map<std::string, std::string> replies) {
    FtpScript script = replying(std::move(replies));
    script.sessions = 2;
    return script;
}

// The commands of a plain session with no transfer: login, feature query, type and system queries,
// then QUIT.
const Lines kPlainLogin{"USER zelmarsys", "PASS 72#m5Tqa", "FEAT", "TYPE I", "SYST", "TYPE I", "QUIT"};

// Concatenates two command lists; the left one is taken by value and extended.
Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A server never met over TLS: a refusal keeps the plain session, a server that hangs up on AUTH or
// fails the handshake is met once more without TLS.
const ScriptedCase kServersWithoutTls[] = {
    {"auth_refused_500", replying({{"AUTH", "500 AUTH not understood."}}), Lines{"AUTH TLS"} + kPlainLogin},
    {"auth_refused_502", replying({{"AUTH", "502 Command not implemented."}}), Lines{"AUTH TLS"} + kPlainLogin},
    {"auth_refused_504", replying({{"AUTH", "504 Unknown AUTH type."}}), Lines{"AUTH TLS"} + kPlainLogin},
    {"auth_refused_530", replying({{"AUTH", "530 Not available."}}), Lines{"AUTH TLS"} + kPlainLogin},
    {"auth_refused_534", replying({{"AUTH", "534 Request denied for policy reasons."}}), Lines{"AUTH TLS"} + kPlainLogin},
    {"hang_up_on_auth", twoSessions({{"AUTH", kHangUp}}), Lines{"AUTH TLS", kNextSession} + kPlainLogin,
     "the FTP server closed the connection on AUTH TLS (Connection closed by the FTP server.); connected again "
     "without TLS"},
    {"no_tls_after_234", twoSessions({{"AUTH", "234 Proceed.\r\nthis is no TLS"}}), Lines{"AUTH TLS", kNextSession} + kPlainLogin,
     "the TLS handshake with the FTP server failed"},
};

class FtpWithoutTls : public HostingFixture, public ::testing::WithParamInterface<ScriptedCase> {};

// A server never met over TLS still gets the backup, over a plain session.
TEST_P(FtpWithoutTls, IsBackedUpToInAPlainSession) {
    ScriptedFtpServer server(GetParam().script);
    ftp::FtpClient client({}, {}, std::make_shared<ftp::KnownServers>(config::knownServersFile()));
    client.connect(server.address(), kHostingUser, kHostingPassword);
    // The session is plain.
    EXPECT_FALSE(client.secured());
    // The note explains any reconnection.
    EXPECT_THAT(client.connectionNote(), StartsWith(GetParam().note));
    client.quit();
    // The command list shows whether the client stayed in the same session or, after
    // `kNextSession`, started a new one.
    EXPECT_THAT(server.commands(), ::testing::ElementsAreArray(GetParam().commands));
    // A plain session remembers no key, so a later TLS server at this address is still met as new.
    EXPECT_EQ(keyInFile(server.address()), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Servers, FtpWithoutTls, ::testing::ValuesIn(kServersWithoutTls),
                         [](const auto& info) { return info.param.name; });

// A server met over TLS before that no longer does TLS: refused before the user name.
const ScriptedCase kKnownServersWithoutTls[] = {
    {"auth_refused", replying({{"AUTH", "502 Command not implemented."}}), {"AUTH TLS", "QUIT"}},
    {"hang_up_on_auth", twoSessions({{"AUTH", kHangUp}}), {"AUTH TLS"}},
    {"no_tls_after_234", twoSessions({{"AUTH", "234 Proceed.\r\nthis is no TLS"}}), {"AUTH TLS"}},
};

class FtpKnownServerWithoutTls : public HostingFixture, public ::testing::WithParamInterface<ScriptedCase> {};

// A made-up key is remembered for the scripted address before connecting. This makes a server that
// no longer does TLS a known server.
TEST_P(FtpKnownServerWithoutTls, IsRefusedBeforeTheUserName) {
    FtpScript script = GetParam().script;
    script.sessions = 1; // a second connection would be a fault: the server then waits for it in vain
    ScriptedFtpServer server(script);
    ftp::KnownServers(config::knownServersFile()).remember(server.address(), std::string(64, 'a'));
    ftp::FtpClient client({}, {}, std::make_shared<ftp::KnownServers>(config::knownServersFile()));

    try {
        client.connect(server.address(), kHostingUser, kHostingPassword);
        // Reached only if `connect` returned, which this case counts as a failure.
        ADD_FAILURE() << "connected";
    } catch (const platform::Failure& failure) {
        EXPECT_EQ(failure.kind(), platform::FailureKind::ServerIdentity);
        // The failure's subject is the "host:port" of the server refused.
        EXPECT_EQ(failure.facts().subject, "127.0.0.1:" + std::to_string(server.address().port));
    }
    EXPECT_FALSE(client.connected());
    // A refused AUTH ends with QUIT in the same session. A hang-up or a failed handshake ends with
    // no further command and no second connection.
    EXPECT_THAT(server.commands(), ::testing::ElementsAreArray(GetParam().commands));
}

INSTANTIATE_TEST_SUITE_P(Servers, FtpKnownServerWithoutTls, ::testing::ValuesIn(kKnownServersWithoutTls),
                         [](const auto& info) { return info.param.name; });

} // namespace
} // namespace vitrano::testing
