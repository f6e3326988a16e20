/*
 * Draws the agent's icon into a 32-bit top-down colour bitmap from iconPixels, pairs it with an
 * empty monochrome mask and turns both into an HICON; when the bitmap or the icon cannot be made,
 * the system's stock application icon comes back instead.
 */
#include "platform/win32/Win32Icon.h"

#include "platform/win32/IconRaster.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vitrano::platform::win32 {

HICON makeApplicationIcon(int size, TrayLook look) {
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = size;
    header.bV5Height = -size; // top-down rows
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    const HDC screen = GetDC(nullptr);
    const HBITMAP colour =
        CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!colour)
        return LoadIconW(nullptr, IDI_APPLICATION);
    const std::vector<std::uint32_t> pixels = iconPixels(size, look);
    std::copy(pixels.begin(), pixels.end(), static_cast<std::uint32_t*>(bits));
    // Mask rows are padded to whole 16-bit words: for size 20, (20 + 15) / 16 * 2 gives 4 bytes a
    // row, 80 in all.
    std::vector<BYTE> maskBits(static_cast<size_t>((size + 15) / 16 * 2 * size), 0);
    const HBITMAP mask = CreateBitmap(size, size, 1, 1, maskBits.data());
    ICONINFO info{TRUE, 0, 0, mask, colour};
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(mask);
    DeleteObject(colour);
    return icon ? icon : LoadIconW(nullptr, IDI_APPLICATION);
}

} // namespace vitrano::platform::win32
