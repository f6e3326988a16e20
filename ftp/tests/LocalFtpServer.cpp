/*
 * Starts the FTP server script as a child process with its stdout on a pipe, waits for a line
 * starting "READY " and takes the port from the rest of that line. The destructor stops the child
 * with SIGTERM and then SIGKILL. Fault options from faultArguments follow the fixed arguments.
 */
#include "ftp/tests/LocalFtpServer.h"

#include "platform/Failure.h"

#include <csignal>
#include <cstdio>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace vitrano::testing {
namespace {

constexpr int kStartLimitMs = 20000;
constexpr int kStopLimitMs = 10000;

// The first line the server prints, or the empty text when none comes in time.
std::string firstLine(int fd) {
    std::string line;
    // Each byte gets its own poll with the full limit; a timeout, an error or the end of the pipe
    // returns the empty text and drops what was read so far.
    for (char c = 0; c != '\n';) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, kStartLimitMs) != 1 || read(fd, &c, 1) != 1)
            return {};
        line += c;
    }
    return line;
}

} // namespace

LocalFtpServer::LocalFtpServer(const std::filesystem::path& home, const LocalFtpServerFaults& faults) {
    std::vector<std::string> args{"/usr/bin/python3", VITRANO_SOURCE_DIR "/tools/ftp-server.py",
                                  "--port",           "0",
                                  "--user",           kHostingUser,
                                  "--password",       kHostingPassword,
                                  "--home",           home.string()};
    for (std::string& arg : faultArguments(faults))
        args.push_back(std::move(arg));
    // argv points into the strings of args, so args must not change or go away before posix_spawn.
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0)
        throw platform::Failure("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only the child's stdout goes to the pipe, and the child closes the read end, so only the
    // parent reads from it.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    pid_ = child;
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, a child that exits without printing ends the read at
    // once instead of after the limit.
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        throw platform::Failure("Could not start the FTP server script");
    }
    const std::string ready = firstLine(out[0]);
    close(out[0]);
    // A line such as "READY 40123\n" gives port 40123, since stoi stops at the newline.
    if (ready.rfind("READY ", 0) != 0) {
        // The child is killed and waited for, so no process is left behind.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        throw platform::Failure("The FTP server script did not start: \"" + ready + "\"");
    }
    port_ = std::stoi(ready.substr(6));
}

// A server that does not stop in time is killed, so that a test never hangs on its way out.
LocalFtpServer::~LocalFtpServer() {
    kill(pid_, SIGTERM);
    // Checks every 50 ms, at most 200 times, before falling back to SIGKILL.
    for (int waited = 0; waited < kStopLimitMs; waited += 50) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_)
            return;
        usleep(50 * 1000);
    }
    std::fprintf(stderr, "The FTP server script did not stop on SIGTERM; killed.\n");
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

} // namespace vitrano::testing
