#include "ftp/tests/PureFtpServer.h"

#include "ftp/tests/LocalFtpServer.h"
#include "platform/Failure.h"

#include <arpa/inet.h>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// environ is passed to posix_spawn, so pure-ftpd inherits the test's environment.
extern char** environ;

namespace vitrano::testing {
namespace {

namespace fs = std::filesystem;

// The system user the hosting user's files belong to.
constexpr char kSystemUser[] = "vitrano-ftp";
// Both limits are in milliseconds and are counted in the 50 ms steps of the polling loops.
constexpr int kStartLimitMs = 20000;
constexpr int kStopLimitMs = 10000;

// The command runs through the shell; a nonzero status, including a shell that could not start,
// throws with the command's text.
void run(const std::string& command) {
    if (std::system(command.c_str()) != 0)
        throw platform::Failure("Test set-up failed: " + command);
}

std::string quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

// Binding to port 0 lets the kernel choose a free port, which getsockname reads back; the socket
// is closed so that pure-ftpd can bind that port.
int freePort() {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
    close(probe);
    return ntohs(address.sin_port);
}

// Whether the server greets on the port yet.
bool greets(int port) {
    // Reads exactly three bytes with MSG_WAITALL; greeting has a fourth, zeroed byte so
    // std::string stops after them and the comparison with "220" sees only the reply code.
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    char greeting[4] = {};
    const bool greeted = connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                         recv(client, greeting, 3, MSG_WAITALL) == 3 && std::string(greeting) == "220";
    close(client);
    return greeted;
}

} // namespace

void makeCertificate(const fs::path& file) {
    const fs::path key = file.string() + ".key", certificate = file.string() + ".crt";
    run("openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " + quoted(key) +
        " -out " + quoted(certificate) + " 2>/dev/null");
    // Key then certificate are joined into the one file, readable only by its owner; the two
    // intermediate files are removed afterwards.
    run("cat " + quoted(key) + " " + quoted(certificate) + " > " + quoted(file) + " && chmod 600 " + quoted(file));
    fs::remove(key);
    fs::remove(certificate);
}

PureFtpServer::PureFtpServer(const fs::path& folder, const fs::path& home, const fs::path& certificate, int port)
    : port_(port == 0 ? freePort() : port), passivePort_(std::min(freePort(), 65535 - kPassivePorts)) {
    fs::create_directories(folder);
    fs::create_directories(home);
    // Once per machine (the tests run as root); a test beside this one may have made it meanwhile.
    const std::string hasUser = std::string("id -u ") + kSystemUser + " >/dev/null 2>&1";
    // If useradd fails because a concurrent test has just added the user, the final id check still
    // succeeds, so the set-up goes on.
    run(hasUser + " || useradd -M -s /usr/sbin/nologin " + kSystemUser + " 2>/dev/null || " + hasUser);
    run(std::string("chown -R ") + kSystemUser + " " + quoted(home));
    // The user's line written here rather than by pure-pw, whose strong hash costs seconds at each login.
    const fs::path users = folder / "pure.passwd", database = folder / "pure.pdb";
    // Writes one line of the form user:hash:uid:gid::home/./ followed by empty fields, with a
    // SHA-512 crypt hash from openssl passwd -6 and the system user's ids, then pure-pw mkdb
    // compiles it into the database named by -l.
    run(std::string("printf '%s:%s:%s:%s::%s/./::::::::::::\\n' ") + kHostingUser + " \"$(openssl passwd -6 '" +
        kHostingPassword + "')\" \"$(id -u " + kSystemUser + ")\" \"$(id -g " + kSystemUser + ")\" " + quoted(home) +
        " > " + quoted(users) + " && pure-pw mkdb " + quoted(database) + " -f " + quoted(users));

    // -S binds the control port on loopback, -p fixes the passive range given by passivePorts(),
    // and -Y is 1 with a certificate and 0 without.
    std::vector<std::string> args{"/usr/sbin/pure-ftpd",
                                  "-S",
                                  "127.0.0.1," + std::to_string(port_),
                                  "-l",
                                  "puredb:" + database.string(),
                                  "-E",
                                  "-A",
                                  "-H",
                                  "-p",
                                  std::to_string(passivePorts().first) + ":" + std::to_string(passivePorts().second),
                                  "-Y",
                                  certificate.empty() ? "0" : "1"};
    if (!certificate.empty())
        args.insert(args.end(), {"-2", certificate.string()});
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        throw platform::Failure("Could not start pure-ftpd");
    pid_ = child;
    // Polls every 50 ms until the server greets. A waitpid that returns the child's pid means
    // pure-ftpd has already exited, for example when it could not bind its port, so the loop fails
    // without waiting out the 20 s limit.
    for (int waited = 0; !greets(port_); waited += 50) {
        if (waited > kStartLimitMs || waitpid(pid_, nullptr, WNOHANG) == pid_)
            throw platform::Failure("pure-ftpd did not start on port " + std::to_string(port_));
        usleep(50 * 1000);
    }
}

std::vector<long> PureFtpServer::sessions() const {
    std::vector<long> children;
    // Each numeric /proc entry's stat line starts with pid, name, state and parent pid. Entries
    // that are not processes, or processes that ended meanwhile, fail to open or parse and are
    // skipped, and only direct children of the server are kept.
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        long id = 0, parent = 0;
        std::string name;
        char state = 0;
        if (stat >> id >> name >> state >> parent && parent == pid_)
            children.push_back(id);
    }
    return children;
}

// The sessions go with the server, so that none outlives a test; one that does not stop in time is killed.
PureFtpServer::~PureFtpServer() {
    // Sessions are killed before the server is signalled, because they are found by their parent
    // pid and would no longer be found that way once the server has gone.
    for (const long session : sessions())
        kill(static_cast<pid_t>(session), SIGKILL);
    kill(pid_, SIGTERM);
    // Waits up to kStopLimitMs in 50 ms steps, reaping the server; if it is still running, SIGKILL
    // and a blocking waitpid end and reap it.
    for (int waited = 0; waited < kStopLimitMs; waited += 50) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_)
            return;
        usleep(50 * 1000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

} // namespace vitrano::testing
