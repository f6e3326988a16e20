// Writes BackupVitrano.ico, the icon Explorer shows for the programs, from the same pixels the
// running program draws in the tray (platform/win32/IconRaster.h). Built and run on the build
// machine, not shipped.
#include "platform/win32/IconRaster.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using vitrano::platform::TrayLook;

// The sizes Windows picks from: small and large icons at 100 to 200 % scaling, and Explorer's views.
constexpr int kSizes[] = {16, 20, 24, 32, 40, 48, 64, 256};

void put16(std::string& out, unsigned value) {
    out += static_cast<char>(value & 0xff);
    out += static_cast<char>(value >> 8 & 0xff);
}

void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

// One image as the icon file holds it: a 32-bit bitmap with straight alpha, bottom row first,
// followed by the 1-bit mask that older Windows reads (set where the image is transparent).
std::string bitmapImage(int size) {
    const std::vector<std::uint32_t> pixels = vitrano::platform::win32::iconPixels(size, TrayLook::Idle);
    const int maskRowBytes = (size + 31) / 32 * 4;
    std::string image;
    put32(image, 40); // BITMAPINFOHEADER
    put32(image, size);
    put32(image, 2 * size); // colour rows and mask rows
    put16(image, 1);
    put16(image, 32);
    put32(image, 0); // BI_RGB
    put32(image, size * size * 4 + maskRowBytes * size);
    for (int unused = 0; unused < 4; ++unused)
        put32(image, 0);
    for (int y = size - 1; y >= 0; --y)
        for (int x = 0; x < size; ++x)
            put32(image, pixels[y * size + x]);
    for (int y = size - 1; y >= 0; --y) {
        std::string row(maskRowBytes, '\0');
        for (int x = 0; x < size; ++x)
            if ((pixels[y * size + x] >> 24) == 0)
                row[x / 8] = static_cast<char>(row[x / 8] | 0x80 >> x % 8);
        image += row;
    }
    return image;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.ico\n", argv[0]);
        return 2;
    }
    constexpr int count = sizeof kSizes / sizeof kSizes[0];
    std::string directory, images;
    put16(directory, 0);
    put16(directory, 1); // icon
    put16(directory, count);
    std::uint32_t offset = 6 + 16 * count;
    for (int size : kSizes) {
        const std::string image = bitmapImage(size);
        directory += static_cast<char>(size % 256); // 0 means 256
        directory += static_cast<char>(size % 256);
        directory += '\0'; // no palette
        directory += '\0';
        put16(directory, 1);
        put16(directory, 32);
        put32(directory, static_cast<std::uint32_t>(image.size()));
        put32(directory, offset);
        offset += static_cast<std::uint32_t>(image.size());
        images += image;
    }
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file << directory << images;
    file.close();
    if (!file) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
