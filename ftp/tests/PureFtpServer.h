#pragma once

#include "config/Installation.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace vitrano::testing {

// A self-signed certificate for 127.0.0.1 with a key of its own, key and certificate in one PEM
// file (as pure-ftpd takes them), made by the openssl tool.
void makeCertificate(const std::filesystem::path& file);

// pure-ftpd, a server many hosting companies run, as a private instance on 127.0.0.1 with the
// hosting user (a virtual user of a test system user, made once when missing) at home in a given
// folder. With a certificate it offers explicit TLS (AUTH TLS) and still serves plain sessions;
// without one it offers no TLS. Started on a free port (or the one given, to start it again in
// another way) and stopped again by its process id.
class PureFtpServer {
public:
    // folder: the server's own files (its user database); certificate: empty for no TLS.
    PureFtpServer(const std::filesystem::path& folder, const std::filesystem::path& home,
                  const std::filesystem::path& certificate, int port = 0);
    ~PureFtpServer();
    PureFtpServer(const PureFtpServer&) = delete;
    PureFtpServer& operator=(const PureFtpServer&) = delete;

    config::ServerAddress address() const { return {"127.0.0.1", port_}; }
    // The ports its data connections take, first and last: a capture of the traffic can name them.
    std::pair<int, int> passivePorts() const { return {passivePort_, passivePort_ + kPassivePorts - 1}; }
    long pid() const { return pid_; }
    // The processes of the sessions under way: killing one cuts its connections as a dropped link does.
    std::vector<long> sessions() const;

private:
    static constexpr int kPassivePorts = 20;

    long pid_ = -1;
    int port_ = 0;
    int passivePort_ = 0;
};

} // namespace vitrano::testing
