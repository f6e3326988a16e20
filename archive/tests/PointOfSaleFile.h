#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A table opened as the point of sale's engine opens it: for reading and writing, and shared with
// other programs for reading and writing only (on Windows, not for deleting: a copy that asks for
// that, as CopyFileW does, is refused while it is open).
namespace vitrano::testing {

class PointOfSaleFile {
public:
    explicit PointOfSaleFile(const std::string& path);
    ~PointOfSaleFile();
    PointOfSaleFile(const PointOfSaleFile&) = delete;
    PointOfSaleFile& operator=(const PointOfSaleFile&) = delete;

    // All the bytes at the offset, or std::runtime_error.
    void write(std::uint64_t offset, std::string_view bytes);

private:
    std::intptr_t native_;
};

} // namespace vitrano::testing
