#pragma once

#include <optional>
#include <string>

namespace vitrano::platform {

// A shared library loaded from one exact path, never searched for. It stays loaded for the life of
// the process: objects it handed out may outlive whoever loaded it.
class SharedLibrary {
public:
    // The library at path; nothing when it cannot be loaded, with the loader's reason in `reason`.
    static std::optional<SharedLibrary> load(const std::string& path, std::string& reason);

    // The address of an exported symbol; nullptr when the library has none of that name.
    void* symbol(const char* name) const;

private:
    explicit SharedLibrary(void* handle) : handle_(handle) {}
    void* handle_;
};

} // namespace vitrano::platform
