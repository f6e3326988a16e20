#pragma once

#include "platform/Desktop.h"

#include <windows.h>

namespace vitrano::platform::win32 {

// The agent's own icon, in the look of platform/TrayIconDesign.h. size is the icon's side in pixels.
HICON makeApplicationIcon(int size, TrayLook look = TrayLook::Idle);

} // namespace vitrano::platform::win32
