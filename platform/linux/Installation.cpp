#include "platform/Installation.h"

#include <cstdlib>

namespace vitrano::platform {

char pathSeparator() {
    return '/';
}

std::string installRoot() {
    const char* root = std::getenv("VITRANO_ROOT");
    std::string folder = root && *root ? root : "/opt/vitrano";
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::string firebirdClientLibrary() {
    return installRoot() + "/Firebird/lib/libfbclient.so.2";
}

int osMajorVersion() {
    return 6;
}

} // namespace vitrano::platform
