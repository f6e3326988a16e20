#pragma once

#include "platform/TrayIconDesign.h"

#include <array>
#include <cstdint>
#include <vector>

// The pixels of the agent's icon (platform/TrayIconDesign.h), free of the Win32 API: the running
// program makes its tray and window icons from them, and the build its icon file for Explorer.
// Header only, so that the build's host tool compiles it without the Windows libraries.
namespace vitrano::platform::win32 {
namespace icon_raster {

using tray_icon::Point;

inline bool insidePolygon(const Point* points, int count, double x, double y) {
    bool inside = false;
    for (int i = 0, j = count - 1; i < count; j = i++)
        if ((points[i].y > y) != (points[j].y > y) &&
            x < (points[j].x - points[i].x) * (y - points[i].y) / (points[j].y - points[i].y) + points[i].x)
            inside = !inside;
    return inside;
}

inline bool insideRoundedSquare(double s, double x, double y) {
    const double radius = s * tray_icon::kCornerRadius, low = tray_icon::kSquareInsetPixels, high = s - low;
    const double cx = x < low + radius ? low + radius : x > high - radius ? high - radius : x;
    const double cy = y < low + radius ? low + radius : y > high - radius ? high - radius : y;
    return x >= low && x <= high && y >= low && y <= high &&
           (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

// One pixel's colour as BGRA with straight (not premultiplied) alpha, as icons take it, sampled 4 x 4
// times for smooth edges: the colour of the covered samples, the alpha their share.
inline std::uint32_t pixel(int size, int px, int py, tray_icon::Colour back) {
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
        return covered ? static_cast<std::uint32_t>((white * 255 + (covered - white) * value) / covered) : 0u;
    };
    const std::uint32_t alpha = covered * 255 / 16;
    return (alpha << 24) | (channel(back.red) << 16) | (channel(back.green) << 8) | channel(back.blue);
}

} // namespace icon_raster

// The icon of side size in the given look: BGRA pixels with straight alpha, top row first.
inline std::vector<std::uint32_t> iconPixels(int size, TrayLook look) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            pixels[static_cast<std::size_t>(y) * size + x] =
                icon_raster::pixel(size, x, y, tray_icon::background(look));
    return pixels;
}

} // namespace vitrano::platform::win32
