#pragma once

#include <string>
#include <vector>

// The process's environment and identity. Values are UTF-8 text (on Windows they come from the
// wide-character environment).
namespace vitrano::platform {

// The variable's value; the empty text when it is not set.
std::string environmentVariable(const std::string& name);
// For tests and sandboxes: sets or removes a variable of this process.
void setEnvironmentVariable(const std::string& name, const std::string& value);
void unsetEnvironmentVariable(const std::string& name);

// The separator between the folders of a list such as PATH (':' on Linux, ';' on Windows).
char pathListSeparator();
// The folders of such a list, in order, without its empty entries. The separator is ASCII, so that
// UTF-8 text splits as the system's own wide text would.
std::vector<std::string> splitPathList(const std::string& list);

int currentProcessId();

// The name the user signed in with ("caixa1"); when the system cannot tell, the user's number
// (Linux) or the USERNAME variable (Windows).
std::string userName();

// Whether the agent runs with an administrator's whole rights: on Windows an elevated token (started
// "as administrator", or by an installer that was), on Linux as root, the same standing there. Worth
// a line in the log: what it writes then belongs to the administrators, and a later normal start
// cannot replace it.
bool runsElevated();

// The program's arguments as UTF-8 text (on Windows from the wide command line, not the ANSI code
// page's rendering of it), the program's name first.
std::vector<std::string> commandLineArguments(int argc, char** argv);

} // namespace vitrano::platform
