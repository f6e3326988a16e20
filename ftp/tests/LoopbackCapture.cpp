#include "ftp/tests/LoopbackCapture.h"

#include "platform/Failure.h"

#include <csignal>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace vitrano::testing {
namespace {

constexpr char kTcpdump[] = "/usr/bin/tcpdump";
constexpr int kStartLimitMs = 10000;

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
    int messages[2];
    if (pipe(messages) != 0)
        throw platform::Failure("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, messages[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, messages[0]);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, kTcpdump, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(messages[1]);
    messages_ = messages[0];
    if (spawned != 0)
        throw platform::Failure("Could not start tcpdump");
    pid_ = child;
    // tcpdump says "listening on lo, ..." once the capture is on.
    std::string said;
    while (said.find("listening on") == std::string::npos) {
        pollfd ready{messages_, POLLIN, 0};
        char c = 0;
        if (poll(&ready, 1, kStartLimitMs) != 1 || read(messages_, &c, 1) != 1) {
            stop();
            throw platform::Failure("tcpdump did not start: " + said);
        }
        said += c;
    }
}

LoopbackCapture::~LoopbackCapture() {
    stop();
}

std::string LoopbackCapture::stop() {
    if (pid_ > 0) {
        usleep(300 * 1000); // the last packets handed over and written
        kill(static_cast<pid_t>(pid_), SIGINT);
        waitpid(static_cast<pid_t>(pid_), nullptr, 0);
        pid_ = -1;
    }
    if (messages_ >= 0) {
        close(messages_); // open until tcpdump ended, so that its last words never meet a closed pipe
        messages_ = -1;
    }
    std::ifstream in(file_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace vitrano::testing
