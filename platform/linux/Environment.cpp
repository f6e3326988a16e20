/*
 * Reads and changes the process environment, and reports the user, the process id and root rights
 * through POSIX calls.
 */
#include "platform/Environment.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace vitrano::platform {

std::string environmentVariable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    // An unset variable and an empty one both give an empty text.
    return value ? std::string(value) : std::string();
}

std::string userName() {
    // Without a passwd entry, or with an empty name, the numeric effective uid is returned, e.g.
    // "1000".
    if (const passwd* user = getpwuid(geteuid()); user && user->pw_name && *user->pw_name)
        return user->pw_name;
    return std::to_string(geteuid());
}

void setEnvironmentVariable(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
}

void unsetEnvironmentVariable(const std::string& name) {
    ::unsetenv(name.c_str());
}

char pathListSeparator() {
    return ':';
}

int currentProcessId() {
    return static_cast<int>(::getpid());
}

bool runsElevated() {
    return ::geteuid() == 0;
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    // argv[0] is kept as the first element.
    return std::vector<std::string>(argv, argv + argc);
}

} // namespace vitrano::platform
