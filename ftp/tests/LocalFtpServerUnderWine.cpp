// The local FTP server for the Windows tests, which run under Wine: the server is the Linux
// script, started as Wine starts Unix programs; it hands over its port through a ready file and
// stops when a stop file appears, both in the home folder's parent.
#include "ftp/tests/LocalFtpServer.h"
#include "platform/Environment.h"
#include "platform/Failure.h"
#include "platform/FileSystem.h"

#include <windows.h>
#include <chrono>
#include <fstream>
#include <thread>

namespace vitrano::testing {
namespace {

// kStartLimit bounds how long the constructor polls for the ready file; kStopLimit bounds how long
// the destructor waits for the ready file to go.
constexpr std::chrono::seconds kStartLimit{20};
constexpr std::chrono::seconds kStopLimit{5};

// The Unix path of a file of the Wine prefix, through Wine's own export of kernel32.
std::string unixPath(const std::filesystem::path& path) {
    using Convert = char*(CDECL*)(const wchar_t*);
    // wine_get_unix_file_name is looked up at run time because kernel32 has this export only under
    // Wine; the string it returns is on the process heap, and the caller frees it.
    const auto convert = reinterpret_cast<Convert>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!convert)
        throw platform::Failure("The local FTP server needs Wine to run the Linux script");
    // The path is made absolute before it is converted, and the buffer returned here is released
    // with HeapFree once it has been copied.
    char* unix = convert(std::filesystem::absolute(path).c_str());
    if (!unix)
        throw platform::Failure("No Unix path for " + platform::utf8Path(path));
    std::string text = unix;
    HeapFree(GetProcessHeap(), 0, unix);
    return text;
}

// Turns the UTF-8 argument into a wide string through fsPath and wraps it in double quotes, so
// paths with spaces stay one argument on the command line.
std::wstring quoted(const std::string& argument) {
    return L"\"" + platform::fsPath(argument).wstring() + L"\"";
}

} // namespace

LocalFtpServer::LocalFtpServer(const std::filesystem::path& home, const LocalFtpServerFaults& faults) {
    // The process id and a count of servers made in this process give every server its own file
    // names, e.g. the second server of process 4242 uses ftp-server-4242-2.ready and
    // ftp-server-4242-2.stop.
    static int count = 0;
    const std::string name =
        "ftp-server-" + std::to_string(platform::currentProcessId()) + "-" + std::to_string(++count);
    readyFile_ = home.parent_path() / (name + ".ready");
    stopFile_ = home.parent_path() / (name + ".stop");
    // Files left by an earlier run are removed first, so an old ready file is not read as this
    // server's port and an old stop file does not end it at once.
    std::filesystem::remove(readyFile_);
    std::filesystem::remove(stopFile_);

    // Under Wine, Z: is the Unix root, so this runs the Linux python3. Every path the script
    // receives is a Unix path because the script does not run under Wine. With --port 0 the script
    // picks the port and reports it in the ready file.
    std::wstring command = L"Z:\\usr\\bin\\python3 " + quoted(VITRANO_SOURCE_DIR "/tools/ftp-server.py") +
                           L" --port 0 --user " + quoted(kHostingUser) + L" --password " +
                           quoted(kHostingPassword) + L" --home " + quoted(unixPath(home)) +
                           L" --ready-file " + quoted(unixPath(readyFile_)) + L" --stop-file " +
                           quoted(unixPath(stopFile_));
    for (const std::string& arg : faultArguments(faults))
        command += L" " + quoted(arg);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        throw platform::Failure("Could not start the FTP server script");
    // Both handles are closed at once because the server is controlled only through the ready and
    // stop files, not through its process.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    std::string ready;
    // Polls every 50 ms, reading the file as the word READY followed by the port, until a first
    // word appears or kStartLimit passes; a file that is missing or still empty leaves ready
    // empty.
    while (ready.empty() && std::chrono::steady_clock::now() < deadline) {
        std::ifstream(readyFile_) >> ready >> port_;
        if (ready.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Any first word other than READY, or no port, counts as a failed start; the stop file is
    // written anyway, so a script that comes up late still ends.
    if (ready != "READY" || port_ == 0) {
        std::ofstream(stopFile_) << "stop";
        throw platform::Failure("The FTP server script did not start");
    }
}

LocalFtpServer::~LocalFtpServer() {
    std::ofstream(stopFile_) << "stop";
    // The ready file's disappearance is taken as the sign that the script has stopped; the wait is
    // capped at kStopLimit, and removing the stop file with an error_code keeps the destructor
    // from throwing.
    const auto deadline = std::chrono::steady_clock::now() + kStopLimit;
    while (std::filesystem::exists(readyFile_) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::error_code ignored;
    std::filesystem::remove(stopFile_, ignored);
}

} // namespace vitrano::testing
