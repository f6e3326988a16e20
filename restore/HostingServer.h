#pragma once

#include "config/Installation.h"
#include "ftp/FtpClient.h"
#include "platform/DateTime.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vitrano::restore {

// A backup in a shop's folder on the hosting FTP server.
struct RemoteArchive {
    std::string name; // BACKUP_Vitrano_<ddMMyyyy>_<company>.zip
    platform::Date date;
};

// The hosting FTP server as the support staff's tool reads it: logged in as the agents' user for
// the object's life, over TLS as the agent meets it, with the agent's keys of the servers
// (config::knownServersFile()). Failures are raised as platform::Failure, their texts naming the server.
class HostingServer {
public:
    // Its waits on the server as `wait` says: what the pump throws ends them.
    explicit HostingServer(const config::ServerAddress& server, net::NetworkWait wait = {});
    ~HostingServer();
    HostingServer(const HostingServer&) = delete;
    HostingServer& operator=(const HostingServer&) = delete;

    // Whether the server may still be asked: a refusal leaves it so, a lost connection or a wait
    // that ran out does not.
    bool usable() const { return client_.connected() && !client_.waitRanOut(); }

    // The dated backups in a shop's remote folder (caminhobkp), newest first, those of one date by
    // name; names of any other form (an upload under way, ".parcial") are left out. Throws Refusal
    // for a folder that steps up to a parent folder, and with the server's words when it refuses to
    // list the folder (one that is not there).
    std::vector<RemoteArchive> archives(const std::string& remoteFolder);
    // The archive's size as the server reports it; -1 when it reports none.
    std::int64_t size(const std::string& remoteFolder, const std::string& name);
    // Fetches the archive into localPath, telling progress the bytes received of the size the
    // server reported (-1 when it reported none). A localPath left by a download cut short is
    // continued from its end.
    void download(const std::string& remoteFolder, const std::string& name, const std::string& localPath,
                  const std::function<void(std::int64_t received, std::int64_t size)>& progress);

private:
    template <typename Call> auto naming(Call call);

    std::string address_; // "host:port"
    ftp::FtpClient client_;
};

// The SHA-256 of the key the server shows now (platform::TlsPeerKey::sha256), met as a server never met
// before: no key remembered for it is checked, none is remembered. Nullopt when it offers no TLS.
// Failures are raised as HostingServer's, naming the server.
std::optional<std::string> presentedServerKey(const config::ServerAddress& server, net::NetworkWait wait = {});

} // namespace vitrano::restore
