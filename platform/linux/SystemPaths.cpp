/*
 * Linux answers to path questions: the separator, the fixed install root, where the Firebird
 * client library lies, and the folder of the running executable.
 */
#include "platform/SystemPaths.h"

#include "platform/FileSystem.h"

namespace vitrano::platform {

char pathSeparator() {
    return '/';
}

std::string withoutTrailingSeparators(std::string folder) {
    // A lone "/" is kept: "/a//" becomes "/a", while "/" stays "/".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::string defaultInstallRoot() {
    return "/opt/vitrano";
}

std::string firebirdClientIn(const std::string& firebirdFolder) {
    return firebirdFolder + "/lib/libfbclient.so.2";
}

std::string executableFolder() {
    std::error_code error;
    // If the link cannot be read, read_symlink reports through error and returns an empty path, so
    // the result is empty too.
    return utf8Path(std::filesystem::read_symlink("/proc/self/exe", error).parent_path());
}

int osMajorVersion() {
    return 6;
}

} // namespace vitrano::platform
