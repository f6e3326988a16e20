#include "platform/win32/Win32Icon.h"

#include <array>
#include <cstdint>
#include <vector>

namespace vitrano::platform::win32 {
namespace {

struct Point {
    double x, y;
};

bool insidePolygon(const Point* points, int count, double x, double y) {
    bool inside = false;
    for (int i = 0, j = count - 1; i < count; j = i++)
        if ((points[i].y > y) != (points[j].y > y) &&
            x < (points[j].x - points[i].x) * (y - points[i].y) / (points[j].y - points[i].y) + points[i].x)
            inside = !inside;
    return inside;
}

bool insideRoundedSquare(double s, double x, double y) {
    const double radius = s / 6, low = 0.5, high = s - 0.5;
    const double cx = x < low + radius ? low + radius : x > high - radius ? high - radius : x;
    const double cy = y < low + radius ? low + radius : y > high - radius ? high - radius : y;
    return x >= low && x <= high && y >= low && y <= high &&
           (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

struct Colour {
    int red, green, blue;
};

Colour background(TrayLook look) {
    switch (look) {
    case TrayLook::Running:
        return {0x2e, 0x7d, 0x32};
    case TrayLook::Failed:
        return {0xc6, 0x28, 0x28};
    case TrayLook::Idle:
        break;
    }
    return {0x1f, 0x5f, 0xa8};
}

// One pixel's colour as premultiplied BGRA, sampled 4 x 4 times for smooth edges.
std::uint32_t pixel(int size, int px, int py, Colour back) {
    const double s = size;
    const std::array<Point, 7> arrow = {{{s * 0.5, s * 0.14},
                                         {s * 0.8, s * 0.46},
                                         {s * 0.6, s * 0.46},
                                         {s * 0.6, s * 0.66},
                                         {s * 0.4, s * 0.66},
                                         {s * 0.4, s * 0.46},
                                         {s * 0.2, s * 0.46}}};
    int covered = 0, white = 0;
    for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
            const double x = px + (sx + 0.5) / 4, y = py + (sy + 0.5) / 4;
            if (!insideRoundedSquare(s, x, y))
                continue;
            ++covered;
            const bool bar = x >= s * 0.18 && x <= s * 0.82 && y >= s * 0.74 && y <= s * 0.84;
            if (bar || insidePolygon(arrow.data(), static_cast<int>(arrow.size()), x, y))
                ++white;
        }
    const auto channel = [&](int value) {
        return static_cast<std::uint32_t>((white * 255 + (covered - white) * value) / 16);
    };
    const std::uint32_t alpha = covered * 255 / 16;
    return (alpha << 24) | (channel(back.red) << 16) | (channel(back.green) << 8) | channel(back.blue);
}

} // namespace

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
    auto* pixels = static_cast<std::uint32_t*>(bits);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            pixels[y * size + x] = pixel(size, x, y, background(look));
    std::vector<BYTE> maskBits(static_cast<size_t>((size + 15) / 16 * 2 * size), 0);
    const HBITMAP mask = CreateBitmap(size, size, 1, 1, maskBits.data());
    ICONINFO info{TRUE, 0, 0, mask, colour};
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(mask);
    DeleteObject(colour);
    return icon ? icon : LoadIconW(nullptr, IDI_APPLICATION);
}

} // namespace vitrano::platform::win32
