#pragma once

#include <string>

namespace vitrano::platform {

// Notes what the agent shows (kind "status", "balloon", "message box") with a time stamp on
// standard error, so that support staff can follow an unattended agent's work.
void logShown(const std::string& kind, const std::string& text);

} // namespace vitrano::platform
