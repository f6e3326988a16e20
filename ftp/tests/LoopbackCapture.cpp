#include "ftp/tests/LoopbackCapture.h"

#include "platform/Failure.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace vitrano::testing {
namespace {

constexpr char kTcpdump[] = "/usr/bin/tcpdump";
constexpr int kStartLimitMs = 10000;
// The size of a capture file's own header: once written, tcpdump listens.
constexpr std::uintmax_t kCaptureHeaderBytes = 24;

} // namespace

bool LoopbackCapture::runnable() {
    return geteuid() == 0 && access(kTcpdump, X_OK) == 0;
}

LoopbackCapture::LoopbackCapture(const std::filesystem::path& file, const std::string& filter) : file_(file) {
    // Each packet handed over and written at once (no block of packets left unwritten when the capture
    // stops), a buffer for a burst of loopback traffic, the file kept the test's (-Z root).
    std::vector<std::string> args{kTcpdump, "-i", "lo",   "--immediate-mode", "-U",         "-B",
                                  "65536",  "-Z", "root", "-w",               file.string(), filter};
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, kTcpdump, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw platform::Failure("Could not start tcpdump");
    pid_ = child;
    std::error_code ignored;
    for (int waited = 0; std::filesystem::file_size(file_, ignored) < kCaptureHeaderBytes ||
                         std::filesystem::file_size(file_, ignored) == static_cast<std::uintmax_t>(-1);
         waited += 50) {
        if (waited > kStartLimitMs || waitpid(pid_, nullptr, WNOHANG) == pid_)
            throw platform::Failure("tcpdump did not start");
        usleep(50 * 1000);
    }
    usleep(200 * 1000); // the file is opened just before the capture begins
}

LoopbackCapture::~LoopbackCapture() {
    stop();
}

std::string LoopbackCapture::stop() {
    if (pid_ > 0) {
        kill(static_cast<pid_t>(pid_), SIGINT);
        waitpid(static_cast<pid_t>(pid_), nullptr, 0);
        pid_ = -1;
    }
    std::ifstream in(file_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace vitrano::testing
