#include "platform/Environment.h"

#include "platform/windows/WideText.h"

#include <cstdlib>
#include <shellapi.h>

namespace vitrano::platform {

// Through the C runtime's wide environment, which getenv-style readers in this process share.
std::string environmentVariable(const std::string& name) {
    const wchar_t* value = _wgetenv(windows::wide(name).c_str());
    return value ? windows::utf8(value) : std::string();
}

std::string userName() {
    wchar_t name[257]; // UNLEN + 1
    DWORD length = 257;
    if (GetUserNameW(name, &length) && length > 1)
        return windows::utf8(std::wstring(name, length - 1));
    return environmentVariable("USERNAME");
}

void setEnvironmentVariable(const std::string& name, const std::string& value) {
    _wputenv_s(windows::wide(name).c_str(), windows::wide(value).c_str());
}

void unsetEnvironmentVariable(const std::string& name) {
    _wputenv_s(windows::wide(name).c_str(), L""); // an empty value removes the variable
}

char pathListSeparator() {
    return ';';
}

int currentProcessId() {
    return static_cast<int>(GetCurrentProcessId());
}

// A token that cannot be read counts as not elevated: the answer only decides a line in the log.
bool runsElevated() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const BOOL read = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    CloseHandle(token);
    return read && elevation.TokenIsElevated != 0;
}

std::vector<std::string> commandLineArguments(int, char**) {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> texts;
    for (int i = 0; arguments && i < count; ++i)
        texts.push_back(windows::utf8(arguments[i]));
    LocalFree(arguments);
    return texts;
}

} // namespace vitrano::platform
