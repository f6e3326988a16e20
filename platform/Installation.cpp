/*
 * Derives the agent's fixed folders from the installation root and reads the CRM and FTP server
 * addresses. For each address, server takes the host and port from environment variables, falling
 * back to built-in values. It throws Failure when a port is not a whole number in 1..65535.
 */
#include "platform/Installation.h"

#include "platform/Environment.h"
#include "platform/Failure.h"

namespace vitrano::platform {
namespace {

ServerAddress server(const char* hostVariable, const char* builtInHost, const char* portVariable,
                     int builtInPort) {
    ServerAddress address{environmentVariable(hostVariable), builtInPort};
    // An unset or empty host variable falls back to the built-in host.
    if (address.host.empty())
        address.host = builtInHost;
    const std::string port = environmentVariable(portVariable);
    if (!port.empty()) {
        char* end = nullptr;
        const long value = std::strtol(port.c_str(), &end, 10);
        // Example: for "21x", end stops at 'x' and the value fails; "0" and "70000" fail the
        // range; "2121" passes.
        if (*end != '\0' || value < 1 || value > 65535)
            throw Failure(std::string(portVariable) + " is not a port number: " + port);
        address.port = static_cast<int>(value);
    }
    return address;
}

} // namespace

std::string joinPath(const std::string& folder, const std::string& name) {
    return folder + pathSeparator() + name;
}

std::string stagingFolder() {
    return joinPath(installRoot(), "Backup");
}
std::string stagingPrefix() {
    return stagingFolder() + pathSeparator();
}

std::string fileNameInStaging(std::string path) {
    const std::string prefix = stagingPrefix();
    // Every occurrence is removed, not only a leading one: "/opt/vitrano/Backup/a.db" becomes
    // "a.db".
    for (auto at = path.find(prefix); at != std::string::npos; at = path.find(prefix, at))
        path.erase(at, prefix.size());
    return path;
}
std::string standardDataFolder() {
    return joinPath(installRoot(), "Dados");
}

ServerAddress crmServer() {
    return server("VITRANO_CRM_HOST", VITRANO_DEFAULT_CRM_HOST, "VITRANO_CRM_PORT", 3050);
}

ServerAddress ftpServer() {
    return server("VITRANO_FTP_HOST", VITRANO_DEFAULT_FTP_HOST, "VITRANO_FTP_PORT", 21);
}

} // namespace vitrano::platform
