/*
 * Windows form of the point-of-sale handle: CreateFileW opens an existing file read-write without
 * delete sharing, and writes go to explicit offsets.
 */
#include "archive/tests/PointOfSaleFile.h"
#include "platform/FileSystem.h"

#include <windows.h>
#include <stdexcept>

namespace vitrano::testing {

PointOfSaleFile::PointOfSaleFile(const std::string& path)
    : native_(reinterpret_cast<std::intptr_t>(CreateFileW(
          platform::fsPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))) {
    if (reinterpret_cast<HANDLE>(native_) == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot open " + path + ": error " + std::to_string(GetLastError()));
}

PointOfSaleFile::~PointOfSaleFile() {
    CloseHandle(reinterpret_cast<HANDLE>(native_));
}

void PointOfSaleFile::write(std::uint64_t offset, std::string_view bytes) {
    OVERLAPPED position{};
    // The 64-bit offset is split across OVERLAPPED's two 32-bit halves; on a handle opened without
    // overlapped I/O, WriteFile writes synchronously at that position.
    position.Offset = static_cast<DWORD>(offset);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD written = 0;
    // A single WriteFile call is made, and a short write counts as a failure.
    if (!WriteFile(reinterpret_cast<HANDLE>(native_), bytes.data(), static_cast<DWORD>(bytes.size()),
                   &written, &position) ||
        written != bytes.size())
        throw std::runtime_error("cannot write: error " + std::to_string(GetLastError()));
}

} // namespace vitrano::testing
