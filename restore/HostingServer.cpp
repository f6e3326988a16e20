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
    if (ftp::climbsToAParentFolder(remoteFolder))
        throw Refusal("a pasta \"" + remoteFolder + "\" do CRM aponta para fora da pasta da loja");
    return "/" + remoteFolder + (name.empty() ? "" : "/" + name);
}

} // namespace

// Runs call, a failure's text naming the server: "Servidor FTP host:port: Login incorrect.".
template <typename Call> auto HostingServer::naming(Call call) {
    try {
        return call();
    } catch (const platform::Failure& failure) {
        throw platform::Failure("Servidor FTP " + address_ + ": " + failure.what());
    }
}

HostingServer::HostingServer(const config::ServerAddress& server, net::NetworkWait wait)
    : address_(server.host + ":" + std::to_string(server.port)), client_({}, std::move(wait)) {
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
        if (!usable())
            throw platform::Failure("Servidor FTP " + address_ + ": " + failure.what());
        // The server refused the listing and goes on answering: the folder is not there, or not readable.
        std::string words = failure.what();
        if (words.ends_with('.'))
            words.pop_back();
        throw Refusal("o servidor não lista a pasta " + folder + ": " + words);
    }
    for (const std::string& name : names)
        if (const auto dated = archive::parseDatedArchiveName(name))
            found.push_back({name, dated->date});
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
    client_.onWorkBegin = [&size, &progress](std::int64_t bytes) {
        size = bytes;
        progress(0, size);
    };
    client_.onWork = [&size, &progress](std::int64_t received) { progress(received, size); };
    const platform::ScopeExit forget([this] {
        client_.onWorkBegin = nullptr;
        client_.onWork = nullptr;
    });
    naming([&] { client_.get(path, localPath); });
}

} // namespace vitrano::restore
