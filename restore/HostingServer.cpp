/*
 * Wraps an FTP client, logged in as the agents' user, to list, size and download a shop's dated
 * backups, and reads the key a server presents now. Every remote path goes through remotePath,
 * which refuses a CRM folder that climbs to a parent before any request is sent. naming re-raises
 * client failures as hosting-server failures prefixed with "host:port". usable() tells a server
 * that answered and refused from a connection that is gone, and that choice decides between a
 * Refusal and a server failure.
 */
#include "restore/HostingServer.h"

#include "archive/DatedArchiveName.h"
#include "ftp/HostingAccount.h"
#include "ftp/RemoteFolder.h"
#include "platform/Failure.h"
#include "platform/ScopeExit.h"
#include "restore/RestoreTarget.h"

#include <algorithm>

namespace vitrano::restore {
namespace {

// Where the agent stores the shop's archives: "/" + caminhobkp + "/" + name.
std::string remotePath(const std::string& remoteFolder, const std::string& name = {}) {
    // With folder "lojas/123" and name "B.zip" the result is "/lojas/123/B.zip"; with no name it
    // is "/lojas/123".
    if (ftp::climbsToAParentFolder(remoteFolder))
        throw Refusal("A pasta \"" + remoteFolder +
                      "\" cadastrada no CRM para a loja aponta para fora da pasta dela no servidor; corrija o "
                      "cadastro (caminhobkp)");
    return "/" + remoteFolder + (name.empty() ? "" : "/" + name);
}

} // namespace

// Runs call, a failure's text naming the server: "Servidor FTP host:port: Login incorrect.".
template <typename Call> auto HostingServer::naming(Call call) {
    try {
        return call();
    } catch (const platform::Failure& failure) {
        // A ServerIdentity failure keeps its kind, so its own message about a changed key still
        // reaches the reader; every other kind becomes HostingServer.
        throw failure.as(failure.kind() == platform::FailureKind::ServerIdentity ? failure.kind()
                                                                                  : platform::FailureKind::HostingServer,
                         "FTP server " + address_ + ": " + failure.what(), address_);
    }
}

// address_ is declared before client_, so it is already set when naming uses it for a failure
// while connecting.
HostingServer::HostingServer(const config::ServerAddress& server, net::NetworkWait wait)
    : address_(server.host + ":" + std::to_string(server.port)),
      client_({}, std::move(wait), std::make_shared<ftp::KnownServers>(config::knownServersFile())) {
    naming([&] { client_.connect(server, ftp::kHostingUser, ftp::kHostingPassword); });
}

HostingServer::~HostingServer() {
    client_.quit();
}

std::vector<RemoteArchive> HostingServer::archives(const std::string& remoteFolder) {
    const std::string folder = remotePath(remoteFolder);
    std::vector<RemoteArchive> found;
    std::vector<std::string> names;
    try {
        names = client_.nameList(folder);
    } catch (const platform::Failure& failure) {
        // When the connection is gone or the wait ran out, the failure says nothing about the
        // folder and is raised as the server's.
        if (!usable())
            throw failure.as(platform::FailureKind::HostingServer,
                             "FTP server " + address_ + ": " + failure.what(), address_);
        // The server refused the listing and goes on answering: the folder is not there, or not readable.
        std::string words = failure.what();
        // A trailing full stop is dropped from the server's words before they go into the Refusal
        // as its detail.
        if (words.ends_with('.'))
            words.pop_back();
        throw Refusal("O servidor de backup não lista a pasta " + folder +
                          " da loja: confira a pasta cadastrada no CRM (caminhobkp)", words);
    }
    for (const std::string& name : names)
        if (const auto dated = archive::parseDatedArchiveName(name))
            found.push_back({name, dated->date});
    // Archives of one date are ordered by name ascending, so the same listing always yields the
    // same order.
    std::sort(found.begin(), found.end(), [](const RemoteArchive& a, const RemoteArchive& b) {
        return a.date != b.date ? a.date > b.date : a.name < b.name;
    });
    return found;
}

std::int64_t HostingServer::size(const std::string& remoteFolder, const std::string& name) {
    const std::string path = remotePath(remoteFolder, name);
    return naming([&] { return client_.size(path); });
}

void HostingServer::download(const std::string& remoteFolder, const std::string& name,
                             const std::string& localPath,
                             const std::function<void(std::int64_t received, std::int64_t size)>& progress) {
    const std::string path = remotePath(remoteFolder, name);
    std::int64_t size = -1;
    // The client reports the size as the transfer begins; until then size stays -1, and this first
    // call reports 0 received.
    client_.onWorkBegin = [&size, &progress](std::int64_t bytes) {
        size = bytes;
        progress(0, size);
    };
    // The callbacks capture this call's locals by reference, so they are cleared on every way out,
    // a throw included, before those locals go away.
    const platform::ScopeExit forget([this] {
        client_.onWorkBegin = nullptr;
        client_.onWork = nullptr;
    });
    std::int64_t received = 0;
    client_.onWork = [&size, &received, &progress](std::int64_t bytes) {
        received = bytes;
        progress(received, size);
    };
    try {
        client_.get(path, localPath, true);
    } catch (const platform::Failure& failure) {
        // A server that answers and refuses (a file gone, a permission) is told apart from a transfer
        // cut short, which another try may mend.
        if (failure.kind() == platform::FailureKind::HostingServer && usable())
            throw Refusal("O servidor de backup recusou o download de " + name +
                              "; confira se o backup ainda está lá e tente de novo",
                          failure.facts().ownWords);
        // The amounts are shown only when a size was reported, and received is the last value
        // onWork passed.
        throw Refusal("O download de " + name + " foi interrompido" +
                          (size > 0 ? " depois de " + sizeText(static_cast<std::uint64_t>(received)) + " de " +
                                          sizeText(static_cast<std::uint64_t>(size))
                                    : std::string()) +
                          ". Verifique a conexão com a internet e repita o comando: o download continua de onde "
                          "parou",
                      failure.facts().ownWords);
    }
}

std::optional<std::string> presentedServerKey(const config::ServerAddress& server, net::NetworkWait wait) {
    const std::string address = server.host + ":" + std::to_string(server.port);
    // A fresh, empty store of keys: no remembered key is checked, and the key met is kept only
    // here, not in the agent's file.
    const auto metNow = std::make_shared<ftp::KnownServers>();
    ftp::FtpClient client({}, std::move(wait), metNow);
    try {
        client.connect(server, ftp::kHostingUser, ftp::kHostingPassword);
    } catch (const platform::Failure& failure) {
        // Unlike naming, this turns every failure into a HostingServer failure, ServerIdentity
        // included.
        throw failure.as(platform::FailureKind::HostingServer, "FTP server " + address + ": " + failure.what(), address);
    }
    const bool secured = client.secured();
    client.quit();
    // A key is returned only for a secured connection; a plain one gives nullopt.
    return secured ? metNow->keyOf(server) : std::nullopt;
}

} // namespace vitrano::restore
