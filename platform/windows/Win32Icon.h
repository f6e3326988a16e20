#pragma once

#include <windows.h>

namespace vitrano::platform::windows {

// The agent's own icon, drawn rather than shipped as a file: an upward arrow over a tray, white
// on blue, the shop's data going up to the hosting. size is the icon's side in pixels.
HICON makeApplicationIcon(int size);

} // namespace vitrano::platform::windows
