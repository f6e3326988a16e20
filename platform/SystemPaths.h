#pragma once

#include <string>

// How this system names files and folders, where the running program is, and which version of the
// system it is.
namespace vitrano::platform {

// The separator between a folder and a name ("\" on Windows, "/" on Linux).
char pathSeparator();

// folder + separator + name, exactly: nothing added, removed or normalised.
std::string joinPath(const std::string& folder, const std::string& name);

// A folder as a person named it, without the separators that end it; a drive's or the file
// system's root keeps its own.
std::string withoutTrailingSeparators(std::string folder);

// Where programs of this kind are installed when nothing names another folder: C:\Vitrano on
// Windows, /opt/vitrano on Linux.
std::string defaultInstallRoot();

// The Firebird client library inside a Firebird folder, as Firebird lays it out on this system.
std::string firebirdClientIn(const std::string& firebirdFolder);

// The folder of the running program.
std::string executableFolder();

// The major version of the operating system, as the compact window height needs it
// (Linux reports 6).
int osMajorVersion();

} // namespace vitrano::platform
