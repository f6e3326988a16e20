#pragma once

#include "platform/Desktop.h"

#include <array>

// The agent's own icon, drawn by each desktop rather than shipped as a file: an upward arrow over a
// tray, the shop's data going up to the hosting, white on a square with rounded corners; the square
// blue at rest, green while a backup runs, red after a backup failed. Lengths are shares of the
// icon's side unless named in pixels.
namespace vitrano::platform::tray_icon {

struct Colour {
    int red, green, blue;
};

struct Point {
    double x, y;
};

struct Box {
    double left, top, right, bottom;
};

constexpr Colour background(TrayLook look) {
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

// The square keeps half a pixel off the icon's edge, so that its rim is not cut.
constexpr double kSquareInsetPixels = 0.5;
constexpr double kCornerRadius = 1.0 / 6;

constexpr std::array<Point, 7> kArrow = {
    {{0.5, 0.14}, {0.8, 0.46}, {0.6, 0.46}, {0.6, 0.66}, {0.4, 0.66}, {0.4, 0.46}, {0.2, 0.46}}};
constexpr Box kTray = {0.18, 0.74, 0.82, 0.84};

} // namespace vitrano::platform::tray_icon
