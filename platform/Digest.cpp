/*
 * Computes a file's CRC-32 with zlib, reading it in 64 KiB blocks.
 */
#include "platform/Digest.h"

#include "platform/Failure.h"
#include "platform/FileSystem.h"

#include <fstream>
#include <vector>

#include <zlib.h>

namespace vitrano::platform {

std::uint32_t crc32OfFile(const std::string& path) {
    std::ifstream file(fsPath(path), std::ios::binary);
    if (!file)
        throw Failure(FailureKind::FileUnreadable, "Cannot open \"" + path + "\" for reading.", {.subject = path});
    std::vector<char> block(1 << 16);
    // The CRC starts from zlib's initial value.
    uLong crc = crc32(0L, Z_NULL, 0);
    while (file) {
        file.read(block.data(), static_cast<std::streamsize>(block.size()));
        // The last partial block is counted through gcount.
        if (const std::streamsize count = file.gcount(); count > 0)
            crc = crc32(crc, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(count));
    }
    // Reaching the end of the file sets failbit but not badbit, so only a real read error throws
    // here.
    if (file.bad())
        throw Failure(FailureKind::FileUnreadable, "Read error in \"" + path + "\".", {.subject = path});
    return static_cast<std::uint32_t>(crc);
}

} // namespace vitrano::platform
