/*
 * Keeps a map from "host:port" to a server's key. Both keyOf and remember rebuild the whole map
 * through read(), from inMemory_ when no file was given or else from the text file. remember then
 * writes the updated map in full to a ".novo" file beside the list and renames it over the list.
 */
#include "ftp/KnownServers.h"

#include "platform/FileSystem.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vitrano::ftp {
namespace {

std::string nameOf(const config::ServerAddress& server) {
    return server.host + ":" + std::to_string(server.port);
}

} // namespace

KnownServers::KnownServers(std::string file) : file_(std::move(file)) {}

std::map<std::string, std::string> KnownServers::read() const {
    if (file_.empty())
        return inMemory_;
    std::map<std::string, std::string> servers;
    // A missing file fails at once, so read returns an empty map.
    std::ifstream in(platform::fsPath(file_));
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string server, key;
        // Lines with fewer than two words are skipped, and a later line for the same server wins.
        if (words >> server >> key)
            servers[server] = key;
    }
    return servers;
}

std::optional<std::string> KnownServers::keyOf(const config::ServerAddress& server) const {
    const std::map<std::string, std::string> servers = read();
    const auto found = servers.find(nameOf(server));
    return found == servers.end() ? std::nullopt : std::optional(found->second);
}

std::optional<std::string> KnownServers::remember(const config::ServerAddress& server, const std::string& key) {
    std::map<std::string, std::string> servers = read();
    servers[nameOf(server)] = key;
    if (file_.empty()) {
        inMemory_ = std::move(servers);
        return std::nullopt;
    }
    // Written beside the list and renamed over it, so that a reader never sees half a list.
    const std::string written = file_ + ".novo";
    std::error_code ignored;
    // Errors here are ignored because a folder that cannot be made shows up when the file fails to
    // open or write.
    std::filesystem::create_directories(platform::fsPath(file_).parent_path(), ignored);
    {
        std::ofstream out(platform::fsPath(written), std::ios::trunc);
        for (const auto& [name, serverKey] : servers)
            out << name << ' ' << serverKey << '\n';
        // Closing before the check makes errors from the final flush count too.
        out.close();
        if (!out) {
            const std::string reason = std::strerror(errno);
            platform::removeFile(written);
            return "Cannot write " + written + ": " + reason;
        }
    }
    if (const auto refused = platform::renameReplacing(written, file_)) {
        // On a refused rename the old list stays as it was.
        platform::removeFile(written);
        return refused;
    }
    return std::nullopt;
}

} // namespace vitrano::ftp
