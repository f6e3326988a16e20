#pragma once

#include <windows.h>

// The pixels per inch of the monitor a window is on. The program's manifest declares it aware of
// each monitor's DPI, so Windows no longer stretches its window: the window scales the lengths of
// its design, which are pixels at 96 DPI (100 %), itself. The functions Windows 7 lacks are looked
// up at run time.
namespace vitrano::platform::win32 {

constexpr UINT kDesignDpi = USER_DEFAULT_SCREEN_DPI;

template <typename Function> Function user32Function(const char* name) {
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

// Windows 10 1607 and later tell each monitor's DPI; earlier ones have one for the whole system.
inline UINT windowDpi(HWND window) {
    static const auto getDpiForWindow = user32Function<UINT(WINAPI*)(HWND)>("GetDpiForWindow");
    if (getDpiForWindow)
        if (const UINT dpi = getDpiForWindow(window))
            return dpi;
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : kDesignDpi;
}

inline int scaledToDpi(int designPixels, UINT dpi) {
    return MulDiv(designPixels, static_cast<int>(dpi), kDesignDpi);
}

inline int designPixelsAt(int pixels, UINT dpi) {
    return MulDiv(pixels, kDesignDpi, static_cast<int>(dpi));
}

// The window rectangle around a client area at dpi: the frame grows with the DPI too where Windows
// can tell it for a DPI other than the system's.
inline RECT frameAroundClient(RECT client, DWORD style, DWORD exStyle, UINT dpi) {
    static const auto adjustForDpi =
        user32Function<BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT)>("AdjustWindowRectExForDpi");
    if (!adjustForDpi || !adjustForDpi(&client, style, FALSE, exStyle, dpi))
        AdjustWindowRectEx(&client, style, FALSE, exStyle);
    return client;
}

} // namespace vitrano::platform::win32
