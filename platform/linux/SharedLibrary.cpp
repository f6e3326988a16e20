#include "platform/SharedLibrary.h"

#include <dlfcn.h>

namespace vitrano::platform {

std::optional<SharedLibrary> SharedLibrary::load(const std::string& path, LibraryLoadFailure& failure) {
    // A path with a "/" is opened as written: the loader's search path is never consulted.
    const std::string exactPath = path.find('/') == std::string::npos ? "./" + path : path;
    void* handle = dlopen(exactPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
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
