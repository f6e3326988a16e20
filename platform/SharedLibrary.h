#pragma once

#include <optional>
#include <string>

namespace vitrano::platform {

// Why a library could not be loaded, as far as the system can tell.
struct LibraryLoadFailure {
    enum class Kind {
        Other,             // the loader's reason says it all
        Missing,           // there is no file at the path
        NotALibrary,       // the file is no library at all (damaged, or another kind of file)
        OtherArchitecture, // the file is a library for another processor (a 32-bit one, say)
        DependencyMissing, // a library it needs was found nowhere the loader looks
    };
    Kind kind = Kind::Other;
    std::string reason;            // the loader's own words
    std::string missingDependency; // the needed library's file name, when it could be named
};

// A shared library loaded from one exact path, never searched for. It stays loaded for the life of
// the process: objects it handed out may outlive whoever loaded it.
class SharedLibrary {
public:
    // The library at path; nothing when it cannot be loaded, with why in failure.
    static std::optional<SharedLibrary> load(const std::string& path, LibraryLoadFailure& failure);

    // The address of an exported symbol; nullptr when the library has none of that name.
    void* symbol(const char* name) const;

private:
    explicit SharedLibrary(void* handle) : handle_(handle) {}
    void* handle_;
};

} // namespace vitrano::platform
