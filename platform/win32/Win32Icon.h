#pragma once

#include "platform/Desktop.h"

#include <windows.h>

namespace vitrano::platform::win32 {

// The agent's own icon, drawn rather than shipped as a file: an upward arrow over a tray, the
// shop's data going up to the hosting; white on blue at rest, on green while a backup runs, on red
// after a backup failed. size is the icon's side in pixels.
HICON makeApplicationIcon(int size, TrayLook look = TrayLook::Idle);

} // namespace vitrano::platform::win32
