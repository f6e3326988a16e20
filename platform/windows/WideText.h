#pragma once

#include <windows.h>
#include <string>
#include <string_view>

// Text crosses the Windows API as UTF-16 (the ...W functions); the agent keeps UTF-8.
namespace vitrano::platform::windows {

std::wstring wide(std::string_view utf8);
std::string utf8(std::wstring_view text);

// The system's message for an error code (GetLastError), without its line end.
std::string systemErrorText(DWORD error);

} // namespace vitrano::platform::windows
