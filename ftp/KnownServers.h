#pragma once

#include "config/Installation.h"

#include <map>
#include <optional>
#include <string>

namespace vitrano::ftp {

// The FTP servers met over TLS, each (host and port) with the SHA-256 of the public key it showed
// (platform::TlsPeerKey::sha256): trust on first use. A server listed here is met over TLS only, and
// with that key unless the system's trust store vouches for a new one. Kept in a text file, one
// "host:port key" a line, read afresh at each look-up (another agent of the computer may have
// added one) and replaced whole when it changes; or, without a file, for the object's life only.
class KnownServers {
public:
    // file: where the list is kept; empty: in memory only.
    explicit KnownServers(std::string file = {});

    // The key remembered for the server, if any. A file that cannot be read lists nothing.
    std::optional<std::string> keyOf(const config::ServerAddress& server) const;
    // Remembers key for the server, in place of any earlier one. The system's reason when the file
    // could not be written; nothing when done.
    std::optional<std::string> remember(const config::ServerAddress& server, const std::string& key);

private:
    std::map<std::string, std::string> read() const;

    std::string file_;
    std::map<std::string, std::string> inMemory_;
};

} // namespace vitrano::ftp
