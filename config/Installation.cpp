/*
 * Every path comes from installRoot(), which reads VITRANO_ROOT again on each call, so the paths
 * follow the current environment and are never cached. The server addresses take the same
 * approach: server() reads a host and a port variable, falls back to the built-in values, and
 * raises a Settings failure for a port that is not a whole number from 1 to 65535.
 */
#include "config/Installation.h"

#include "platform/Environment.h"
#include "platform/Failure.h"
#include "platform/SystemPaths.h"

#include <cstdlib>

namespace vitrano::config {
namespace {

ServerAddress server(const char* hostVariable, const char* builtInHost, const char* portVariable,
                     int builtInPort) {
    // An unset variable and one set to the empty text are treated alike: the host falls back to
    // builtInHost in both cases.
    ServerAddress address{platform::environmentVariable(hostVariable), builtInPort};
    if (address.host.empty())
        address.host = builtInHost;
    const std::string port = platform::environmentVariable(portVariable);
    if (!port.empty()) {
        char* end = nullptr;
        // Because of the end check, "2121" gives 2121, but "30x0" stops at the 'x' and is rejected
        // rather than read as 30. The range check also turns away "0" and "70000", and strtol's
        // clamped result for a huge number.
        const long value = std::strtol(port.c_str(), &end, 10);
        if (*end != '\0' || value < 1 || value > 65535)
            throw platform::Failure(platform::FailureKind::Settings,
                                    std::string(portVariable) + " is not a port number: " + port,
                                    {.subject = portVariable + ("=" + port)});
        address.port = static_cast<int>(value);
    }
    return address;
}

} // namespace

std::string installRoot() {
    const std::string named = platform::environmentVariable("VITRANO_ROOT");
    // Trimming trailing separators lets joinPath add exactly one separator: "/tmp/sandbox/"
    // becomes "/tmp/sandbox", and the staging folder is then "/tmp/sandbox/Backup".
    return platform::withoutTrailingSeparators(named.empty() ? platform::defaultInstallRoot() : named);
}

std::string stagingFolder() {
    return platform::joinPath(installRoot(), "Backup");
}
std::string stagingPrefix() {
    return stagingFolder() + platform::pathSeparator();
}

std::string fileNameInStaging(std::string path) {
    const std::string prefix = stagingPrefix();
    // The search resumes at `at`, not after it, because the erase shifts the rest of the text
    // left. An occurrence formed by the text on either side of an erased one is therefore removed
    // as well.
    for (auto at = path.find(prefix); at != std::string::npos; at = path.find(prefix, at))
        path.erase(at, prefix.size());
    return path;
}
std::string serverCopiesFile() {
    return platform::joinPath(stagingFolder(), "enviados.txt");
}

std::string standardDataFolder() {
    return platform::joinPath(installRoot(), "Dados");
}

std::string adsIniFolder() {
    return installRoot();
}

std::string knownServersFile() {
    return platform::joinPath(stagingFolder(), "BackupVitrano.servidores");
}

std::string firebirdClientLibrary() {
    return platform::firebirdClientIn(platform::joinPath(installRoot(), "Firebird"));
}

ServerAddress crmServer() {
    return server("VITRANO_CRM_HOST", VITRANO_DEFAULT_CRM_HOST, "VITRANO_CRM_PORT", 3050);
}

ServerAddress ftpServer() {
    return server("VITRANO_FTP_HOST", VITRANO_DEFAULT_FTP_HOST, "VITRANO_FTP_PORT", 21);
}

std::vector<std::string> testSwitchesSet() {
    std::vector<std::string> set;
    // The result follows this list's order, not the order in which the variables were set, so the
    // list must name every switch read above.
    for (const char* name :
         {"VITRANO_ROOT", "VITRANO_CRM_HOST", "VITRANO_CRM_PORT", "VITRANO_FTP_HOST", "VITRANO_FTP_PORT"})
        if (const std::string value = platform::environmentVariable(name); !value.empty())
            set.push_back(std::string(name) + "=" + value);
    return set;
}

} // namespace vitrano::config
