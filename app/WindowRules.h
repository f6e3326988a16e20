#pragma once

#include <optional>

namespace vitrano::app {

// The compact outer height of the main window for an operating system's major version:
// 50 pixels on 5, 55 on 6 or later, none (the designed height stays) otherwise.
constexpr std::optional<int> compactHeight(int osMajorVersion) {
    if (osMajorVersion == 5)
        return 50;
    if (osMajorVersion >= 6)
        return 55;
    return std::nullopt;
}

} // namespace vitrano::app
