/*
 * Places the installation under VITRANO_ROOT, or /opt/vitrano when that is unset, and finds the
 * running program through /proc.
 */
#include "platform/Installation.h"

#include "platform/Environment.h"
#include "platform/FileSystem.h"

namespace vitrano::platform {

char pathSeparator() {
    return '/';
}

std::string installRoot() {
    std::string folder = environmentVariable("VITRANO_ROOT");
    if (folder.empty())
        folder = "/opt/vitrano";
    // Trailing slashes are dropped, but a lone root stays: "/srv/v//" gives "/srv/v", while "/"
    // stays "/".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::string firebirdClientLibrary() {
    return installRoot() + "/Firebird/lib/libfbclient.so.2";
}

std::string executableFolder() {
    std::error_code error;
    return utf8Path(std::filesystem::read_symlink("/proc/self/exe", error).parent_path());
}

int osMajorVersion() {
    return 6;
}

} // namespace vitrano::platform
