#pragma once

#include "config/Installation.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vitrano::testing {

// The agent's hosting user, as the local server is set up for it.
inline constexpr char kHostingUser[] = "zelmarsys";
inline constexpr char kHostingPassword[] = "72#m5Tqa";

// How the local server departs from a hosting server that works.
struct LocalFtpServerFaults {
    bool refuseStore = false;      // every STOR answered 550
    bool refuseRename = false;     // every RNTO answered 550
    bool refuseRenameOver = false; // RNTO answered 550 when its target exists
    // The first upload's data connection dropped once this many bytes have arrived (426).
    std::optional<std::int64_t> cutFirstUploadAt = {};
    std::string passiveAddress = {}; // the address its passive replies name instead of its own
    // Each download sent only this many bytes, and reported complete all the same.
    std::optional<std::int64_t> shortDownloads = {};
    // Beyond a plain server: TLS offered on the control connection with this key and certificate
    // (a PEM file), and every command line received written to this file.
    std::string tlsCertificate = {};
    std::string commandLog = {};
};

// The script's options for faults.
inline std::vector<std::string> faultArguments(const LocalFtpServerFaults& faults) {
    std::vector<std::string> args;
    if (faults.refuseStore)
        args.push_back("--refuse-stor");
    if (faults.refuseRename)
        args.push_back("--refuse-rename");
    if (faults.refuseRenameOver)
        args.push_back("--refuse-rename-over");
    if (faults.cutFirstUploadAt)
        args.insert(args.end(), {"--cut-first-upload-at", std::to_string(*faults.cutFirstUploadAt)});
    if (faults.shortDownloads)
        args.insert(args.end(), {"--short-downloads", std::to_string(*faults.shortDownloads)});
    if (!faults.passiveAddress.empty())
        args.insert(args.end(), {"--passive-address", faults.passiveAddress});
    if (!faults.tlsCertificate.empty())
        args.insert(args.end(), {"--tls-certificate", faults.tlsCertificate});
    if (!faults.commandLog.empty())
        args.insert(args.end(), {"--command-log", faults.commandLog});
    return args;
}

// tools/ftp-server.py on 127.0.0.1 with the hosting user at home in a given folder, started on a
// free port and stopped again: by its process id on Linux, through a stop file from a Windows test
// under Wine.
class LocalFtpServer {
public:
    explicit LocalFtpServer(const std::filesystem::path& home, const LocalFtpServerFaults& faults = {});
    ~LocalFtpServer();
    LocalFtpServer(const LocalFtpServer&) = delete;
    LocalFtpServer& operator=(const LocalFtpServer&) = delete;

    config::ServerAddress address() const { return {"127.0.0.1", port_}; }
    // The server's process id on Linux; -1 under Wine.
    long pid() const { return pid_; }

private:
    long pid_ = -1;
    int port_ = 0;
    std::filesystem::path readyFile_, stopFile_; // under Wine
};

} // namespace vitrano::testing
