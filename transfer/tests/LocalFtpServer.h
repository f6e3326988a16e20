#pragma once

#include "platform/Installation.h"

#include <filesystem>
#include <string>

namespace vitrano::testing {

// The agent's hosting user, as the local server is set up for it.
inline constexpr char kHostingUser[] = "zelmarsys";
inline constexpr char kHostingPassword[] = "72#m5Tqa";

// tools/ftp-server.py on 127.0.0.1 with the hosting user at home in a given folder, started on a
// free port and stopped again: by its process id on Linux, through a stop file from a Windows test
// under Wine. passiveAddress, when given, is the address its passive replies name instead of its own.
class LocalFtpServer {
public:
    explicit LocalFtpServer(const std::filesystem::path& home, bool refuseStore = false,
                            const std::string& passiveAddress = {});
    ~LocalFtpServer();
    LocalFtpServer(const LocalFtpServer&) = delete;
    LocalFtpServer& operator=(const LocalFtpServer&) = delete;

    platform::ServerAddress address() const { return {"127.0.0.1", port_}; }
    // The server's process id on Linux; -1 under Wine.
    long pid() const { return pid_; }

private:
    long pid_ = -1;
    int port_ = 0;
    std::filesystem::path readyFile_, stopFile_; // under Wine
};

} // namespace vitrano::testing
