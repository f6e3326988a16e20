/*
 * Linux versions of the test aids. Shell commands and programs run through popen, and their output
 * is read line by line into a string. A FIFO is made with mkfifo. Sparseness is judged from
 * allocated blocks, and threads are counted from /proc. The small disk unshares its mount
 * namespace before mounting a tmpfs. ScannerHold does nothing here, so held() stays false.
 */
#include "tests/support/SystemAids.h"

#include <cstdio>
#include <memory>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace vitrano::testing {

bool makeFifo(const std::filesystem::path& path) {
    return ::mkfifo(path.c_str(), 0644) == 0;
}

std::optional<std::string> shellOutput(const std::string& command) {
    // pclose runs when the pointer goes, even on early return; the command's exit status is not
    // kept.
    std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return std::nullopt;
    std::string out;
    char buffer[4096];
    while (fgets(buffer, sizeof buffer, pipe.get()))
        out += buffer;
    return out;
}

ProgramRun runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    // Each piece is wrapped in single quotes for the shell, and an inner quote becomes '\'': for
    // example, it's becomes 'it'\''s'.
    const auto quoted = [](const std::string& text) {
        std::string out = "'";
        for (const char c : text)
            out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    };
    std::string command = quoted(program.string());
    for (const std::string& argument : arguments)
        command += " " + quoted(argument);
    // "2>&1" sends standard error into the same pipe, so output holds both streams in the order
    // written.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    ProgramRun run;
    if (!pipe)
        return run;
    char buffer[4096];
    while (fgets(buffer, sizeof buffer, pipe))
        run.output += buffer;
    const int status = pclose(pipe);
    // Only a normal exit yields its code; a program killed by a signal reports -1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

bool isSparse(const std::filesystem::path& path) {
    struct stat info {};
    // st_blocks counts 512-byte units, so a file counts as sparse when at most 1 MiB is allocated.
    // For example, 2048 blocks is exactly 1048576 bytes, which counts as sparse.
    return ::stat(path.c_str(), &info) == 0 && info.st_blocks * 512 <= (1 << 20);
}

std::size_t threadCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

SmallDisk::SmallDisk(const std::filesystem::path& folder, const std::string& size) : folder_(folder) {
    // The steps short-circuit in order. Remounting "/" recursively private keeps the tmpfs from
    // propagating out of the new namespace, and any failed step leaves mounted_ false.
    mounted_ = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
}

SmallDisk::~SmallDisk() {
    // MNT_DETACH unmounts lazily, even if something under the folder is still open.
    if (mounted_)
        umount2(folder_.c_str(), MNT_DETACH);
}

ScannerHold::ScannerHold(const std::filesystem::path&, std::chrono::milliseconds) {}

ScannerHold::~ScannerHold() = default;

} // namespace vitrano::testing
