#include "platform/win32/Win32Icon.h"

#include "platform/TrayIconDesign.h"

#include <array>
#include <cstdint>
#include <vector>

namespace vitrano::platform::win32 {
namespace {

using tray_icon::Point;

bool insidePolygon(const Point* points, int count, double x, double y) {
    bool inside = false;
    for (int i = 0, j = count - 1; i < count; j = i++)
        if ((points[i].y > y) != (points[j].y > y) &&
            x < (points[j].x - points[i].x) * (y - points[i].y) / (points[j].y - points[i].y) + points[i].x)
            inside = !inside;
    return inside;
}

bool insideRoundedSquare(double s, double x, double y) {
    const double radius = s * tray_icon::kCornerRadius, low = tray_icon::kSquareInsetPixels, high = s - low;
    const double cx = x < low + radius ? low + radius : x > high - radius ? high - radius : x;
    const double cy = y < low + radius ? low + radius : y > high - radius ? high - radius : y;
    return x >= low && x <= high && y >= low && y <= high &&
           (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

// One pixel's colour as premultiplied BGRA, sampled 4 x 4 times for smooth edges.
std::uint32_t pixel(int size, int px, int py, tray_icon::Colour back) {
    const double s = size;
    std::array<Point, tray_icon::kArrow.size()> arrow = tray_icon::kArrow;
    for (Point& point : arrow)
        point = {s * point.x, s * point.y};
    const tray_icon::Box& tray = tray_icon::kTray;
    int covered = 0, white = 0;
    for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
            const double x = px + (sx + 0.5) / 4, y = py + (sy + 0.5) / 4;
            if (!insideRoundedSquare(s, x, y))
                continue;
            ++covered;
            const bool bar =
                x >= s * tray.left && x <= s * tray.right && y >= s * tray.top && y <= s * tray.bottom;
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
            pixels[y * size + x] = pixel(size, x, y, tray_icon::background(look));
    std::vector<BYTE> maskBits(static_cast<size_t>((size + 15) / 16 * 2 * size), 0);
    const HBITMAP mask = CreateBitmap(size, size, 1, 1, maskBits.data());
    ICONINFO info{TRUE, 0, 0, mask, colour};
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(mask);
    DeleteObject(colour);
    return icon ? icon : LoadIconW(nullptr, IDI_APPLICATION);
}

} // namespace vitrano::platform::win32
