#pragma once

#include <string>

namespace vitrano::platform::windows {

// The running program's file, as it was started.
std::wstring programFile();

} // namespace vitrano::platform::windows
