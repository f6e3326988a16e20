// Upload throughput and CPU of the agent's FTP client against curl, both sending the same
// archive to the local server of tools/ftp-server.py; then the client's to pure-ftpd with and
// without TLS. Prints figures; not run by ctest.
//   ftp_upload_bench [bytes=1000000000] [rounds=2]
#include "config/Installation.h"
#include "ftp/FtpUpload.h"
#include "ftp/tests/LocalFtpServer.h"
#include "ftp/tests/PureFtpServer.h"
#include "ftp/tests/RecordingProgress.h"
#include "platform/Environment.h"
#include "platform/FileSystem.h"
#include "tests/support/RecordingDesktop.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The process environment, passed to `posix_spawn` so that curl runs with the same variables as
// this program.
extern char** environ;

namespace {

using namespace vitrano;
namespace fs = std::filesystem;

// Wall-clock seconds and CPU seconds of one upload.
struct Figures {
    double seconds = 0;
    double cpuSeconds = 0;
};

// Adds user and system time, each held as seconds plus microseconds. For example, 1 s 500000 µs
// user and 0 s 250000 µs system give 1.75.
double cpuOf(const rusage& usage) {
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Fills the file with pseudorandom bytes, so no layer can compress the transfer. The buffer holds
// 1 << 17 words of 8 bytes, which is 1 MiB. The last write is cut to what remains: for 1,000,000
// bytes, only 1,000,000 of the first 1,048,576 are written.
void writeArchive(const fs::path& path, std::uint64_t size) {
    std::ofstream out(path, std::ios::binary);
    std::vector<std::uint64_t> block(1 << 17);
    // A fixed seed, so every run writes the same archive. Each word is the next state of a
    // shift-and-xor generator.
    std::uint64_t state = 88172645463325252ull;
    for (std::uint64_t written = 0; written < size;) {
        for (auto& word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        const auto count = std::min<std::uint64_t>(size - written, block.size() * sizeof(block[0]));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(count));
        written += count;
    }
}

Figures ourClient(const config::ServerAddress& server, const std::string& archive) {
    testing::RecordingDesktop desktop;
    testing::RecordingProgress progress;
    // This is the agent's own upload, run on a recording desktop's event loop exactly as in the
    // tests.
    ftp::FtpUpload upload(desktop.eventLoop(), server);
    rusage before{}, after{};
    // Usage is taken for the whole process before and after the run. The CPU figure is the
    // difference, so it counts only work done by this process.
    getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    const auto outcome = upload.run(archive, "lojas", true, progress);
    const auto end = std::chrono::steady_clock::now();
    getrusage(RUSAGE_SELF, &after);
    // A failed upload throws, so no figure is printed for a transfer that did not complete.
    if (outcome != ftp::UploadOutcome::Completed)
        throw std::runtime_error("our upload failed");
    std::printf("    (event loop pumped %d times)\n", desktop.pumps());
    return {std::chrono::duration<double>(end - start).count(), cpuOf(after) - cpuOf(before)};
}

Figures curlClient(const config::ServerAddress& server, const std::string& archive) {
    // curl uploads into the separate "curl" folder, so it never touches the client's archive in
    // "lojas". The trailing slash makes curl keep the local file name.
    std::string url = "ftp://127.0.0.1:" + std::to_string(server.port) + "/curl/";
    std::string user = std::string(testing::kHostingUser) + ":" + testing::kHostingPassword;
    std::vector<std::string> args{"/usr/bin/curl", "-sS", "-T", archive, "--user", user, url};
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // `argv[0]` is an absolute path, because `posix_spawn` does not search PATH.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start curl");
    int status = 0;
    rusage usage{};
    // `wait4` blocks until curl exits and reports the child's own resource usage. curl's CPU is
    // therefore measured apart from this process.
    wait4(pid, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    // A signal or a non-zero exit status counts as a failed upload.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("curl failed");
    return {std::chrono::duration<double>(end - start).count(), cpuOf(usage)};
}

// The best of the rounds of our client's upload to pure-ftpd, with TLS when a certificate is given.
Figures bestToPureFtpd(const fs::path& root, const fs::path& certificate, const std::string& archive,
                       std::uint64_t bytes, int rounds) {
    const fs::path home = root / "pure-hosting";
    fs::create_directories(home / "lojas");
    testing::PureFtpServer server(root / "pure-ftpd", home, certificate);
    // 1e30 seconds is slower than any real round, so the first round always replaces it.
    Figures best{1e30, 0};
    for (int round = 1; round <= rounds; ++round) {
        const Figures ours = ourClient(server.address(), archive);
        const fs::path stored = home / "lojas" / fs::path(archive).filename();
        if (fs::file_size(stored) != bytes)
            throw std::runtime_error("stored file has the wrong size");
        // The stored archive is removed after its size is checked, so every round uploads into a
        // folder without it.
        fs::remove(stored);
        // The round with the lowest wall time wins, and its CPU figure comes with it.
        best = ours.seconds < best.seconds ? ours : best;
    }
    return best;
}

void print(const char* who, const Figures& f, std::uint64_t bytes) {
    // MB/s is bytes / seconds / 1e6. CPU percent is CPU seconds over wall seconds: 1.5 s of CPU in
    // 3 s prints 50 %.
    std::printf("  %-5s %7.2f s  %8.1f MB/s  CPU %6.2f s (%3.0f %% of one core)\n", who, f.seconds,
                bytes / f.seconds / 1e6, f.cpuSeconds, 100 * f.cpuSeconds / f.seconds);
}

} // namespace

int main(int argc, char** argv) {
    // The arguments are optional: 1,000,000,000 bytes and 2 rounds by default. A non-numeric
    // argument makes `stoull` or `stoi` throw outside the try below, which ends the program.
    const std::uint64_t bytes = argc > 1 ? std::stoull(argv[1]) : 1000000000ull;
    const int rounds = argc > 2 ? std::stoi(argv[2]) : 2;

    // The process id keeps concurrent runs in separate folders.
    const fs::path root =
        fs::temp_directory_path() / ("ftp-bench-" + std::to_string(vitrano::platform::currentProcessId()));
    fs::create_directories(root / "Backup");
    fs::create_directories(root / "hosting" / "lojas");
    fs::create_directories(root / "hosting" / "curl");
    // Set before `config::stagingPrefix` is read just below.
    vitrano::platform::setEnvironmentVariable("VITRANO_ROOT", vitrano::platform::utf8Path(root));
    const std::string name = "BACKUP_Vitrano_12122026_Mercado.zip";
    const std::string archive = config::stagingPrefix() + name;
    writeArchive(archive, bytes);

    int result = 0;
    try {
        testing::LocalFtpServer server(root / "hosting");
        std::printf("Upload of %llu bytes to pyftpdlib on 127.0.0.1:%d, blocks of %zu bytes\n",
                    static_cast<unsigned long long>(bytes), server.address().port, ftp::kFtpBlockSize);
        Figures bestOurs{1e30, 0}, bestCurl{1e30, 0};
        for (int round = 1; round <= rounds; ++round) {
            std::printf("round %d\n", round);
            // curl goes first in each round. Its copy is deleted at once, so the next round starts
            // from the same state.
            const Figures curl = curlClient(server.address(), archive);
            print("curl", curl, bytes);
            fs::remove(root / "hosting" / "curl" / name);
            const Figures ours = ourClient(server.address(), archive);
            print("ours", ours, bytes);
            // A wrong stored size aborts the run, so an incomplete transfer never counts as a fast
            // one.
            if (fs::file_size(root / "hosting" / "lojas" / name) != bytes)
                throw std::runtime_error("stored file has the wrong size");
            fs::remove(root / "hosting" / "lojas" / name);
            bestCurl = curl.seconds < bestCurl.seconds ? curl : bestCurl;
            bestOurs = ours.seconds < bestOurs.seconds ? ours : bestOurs;
        }
        std::printf("best of %d\n", rounds);
        print("curl", bestCurl, bytes);
        print("ours", bestOurs, bytes);
        // A figure above 1 means the client beat curl: curl at 10 s and ours at 11 s give 10 / 11
        // = 0.91x.
        std::printf("throughput ratio ours/curl: %.2fx (goal >= 0.90x)\n",
                    bestCurl.seconds / bestOurs.seconds);

        std::printf("Upload of the same archive to pure-ftpd on 127.0.0.1, best of %d\n", rounds);
        const fs::path certificate = root / "server.pem";
        testing::makeCertificate(certificate);
        // An empty certificate path starts pure-ftpd without TLS.
        const Figures plain = bestToPureFtpd(root, {}, archive, bytes, rounds);
        print("plain", plain, bytes);
        const Figures tls = bestToPureFtpd(root, certificate, archive, bytes, rounds);
        print("TLS", tls, bytes);
        std::printf("throughput ratio TLS/plain: %.2fx\n", plain.seconds / tls.seconds);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "benchmark failed: %s\n", error.what());
        result = 1;
    }
    fs::remove_all(root);
    return result;
}
