#include "platform/SharedLibrary.h"

#include <array>
#include <dlfcn.h>
#include <fstream>
#include <sys/stat.h>

namespace vitrano::platform {
namespace {

bool startsAsElf(const std::string& path) {
    std::array<char, 4> magic{};
    std::ifstream(path, std::ios::binary).read(magic.data(), magic.size());
    return magic == std::array<char, 4>{0x7f, 'E', 'L', 'F'};
}

} // namespace

std::optional<SharedLibrary> SharedLibrary::load(const std::string& path, LibraryLoadFailure& failure) {
    // A path with a "/" is opened as written: the loader's search path is never consulted.
    const std::string exactPath = path.find('/') == std::string::npos ? "./" + path : path;
    struct stat status {};
    if (stat(exactPath.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        failure.kind = LibraryLoadFailure::Kind::Missing;
        failure.reason = "no such file";
        return std::nullopt;
    }
    void* handle = dlopen(exactPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (!startsAsElf(exactPath))
            failure.kind = LibraryLoadFailure::Kind::NotALibrary;
        std::string& reason = failure.reason;
        reason = dlerror();
        // The loader puts the path in front of its reason; callers name the path themselves.
        if (reason.starts_with(exactPath + ": "))
            reason.erase(0, exactPath.size() + 2);
        return std::nullopt;
    }
    return SharedLibrary(handle);
}

void* SharedLibrary::symbol(const char* name) const {
    return dlsym(handle_, name);
}

} // namespace vitrano::platform
