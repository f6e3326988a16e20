#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vitrano::platform::windows {

// What a Windows program file (PE) says of itself that explains why the loader refused it: the
// processor it was built for and the libraries it imports by name.
struct PeImage {
    std::uint16_t machine = 0; // IMAGE_FILE_MACHINE_*
    std::vector<std::string> imports;
};

// Nothing when the file cannot be read or is no PE file; imports stay empty where the import
// table cannot be followed.
std::optional<PeImage> readPeImage(const std::wstring& path);

} // namespace vitrano::platform::windows
