#pragma once

#include <optional>
#include <string>

namespace vitrano::platform {

// Who else may change a library loaded into every user's agent: the library at path, the folder
// it is loaded from (where the system also takes the libraries it needs) and, on Windows, the other
// DLLs of that folder. A library any user can replace runs as the next user who loads it, an
// administrator included. Nothing when only the system's administrators may change them; else,
// for the log, what may be changed and by whom. A library that is not there is left to the loader,
// which says so.
//   Windows: a non-inherited-only access entry that lets anyone but Administrators, SYSTEM,
//   TrustedInstaller (or this user, when an administrator) write, delete or change the rights, or
//   an owner other than those.
//   Linux: group or other write permission, or an owner other than root and this user.
std::optional<std::string> libraryChangeableByOthers(const std::string& path);

} // namespace vitrano::platform
