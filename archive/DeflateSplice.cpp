#include "archive/DeflateSplice.h"

#include "platform/Failure.h"

#include <array>
#include <zlib.h>

namespace vitrano::archive {
namespace {

// Where a block's header starts: its first bit is the final-block mark.
struct BitPosition {
    std::size_t byte = 0;
    unsigned char mask = 1;
};

// The bit right after the input inflate has consumed; data_type's low bits count the bits of the
// last byte taken that it has not used.
BitPosition nextBit(const z_stream& inflater, const unsigned char* start) {
    const std::size_t taken = static_cast<std::size_t>(inflater.next_in - start);
    const int unused = inflater.data_type & 7;
    if (unused == 0)
        return {taken, 1};
    return {taken - 1, static_cast<unsigned char>(0x100 >> unused)};
}

[[noreturn]] void fail(const char* what) {
    throw platform::Failure(std::string("Compressed data did not check out: ") + what);
}

// Clears the unused high bits of the stream's last byte and appends an empty stored block: three
// zero header bits, zeros to the byte's end, then LEN 0 and NLEN 0xFFFF.
void appendEmptyStoredBlock(std::vector<unsigned char>& stream, int unusedBits) {
    stream.back() &= static_cast<unsigned char>(0xFF >> unusedBits);
    if (unusedBits < 3)
        stream.push_back(0);
    stream.insert(stream.end(), {0x00, 0x00, 0xFF, 0xFF});
}

} // namespace

void checkAndOpenEnd(std::vector<unsigned char>& stream, std::uint64_t size, std::uint32_t crc,
                     bool keepLast) {
    z_stream inflater{};
    if (inflateInit2(&inflater, -MAX_WBITS) != Z_OK)
        throw platform::Failure("Cannot check compressed data: out of memory");
    inflater.next_in = stream.data();
    inflater.avail_in = static_cast<uInt>(stream.size());
    std::array<unsigned char, 32768> out;
    std::uint32_t inflatedCrc = crc32(0, nullptr, 0);
    std::uint64_t inflatedSize = 0;
    BitPosition lastHeader;
    int unusedAtEnd = -1;
    int result = Z_OK;
    while (result == Z_OK) {
        inflater.next_out = out.data();
        inflater.avail_out = static_cast<uInt>(out.size());
        // Z_BLOCK stops at each block's end, where the next header starts.
        result = inflate(&inflater, Z_BLOCK);
        const auto produced = static_cast<uInt>(out.size() - inflater.avail_out);
        inflatedCrc = crc32(inflatedCrc, out.data(), produced);
        inflatedSize += produced;
        const bool atBlockEnd = (inflater.data_type & 128) != 0;
        const bool inLastBlock = (inflater.data_type & 64) != 0;
        if (result == Z_OK && atBlockEnd && !inLastBlock)
            lastHeader = nextBit(inflater, stream.data());
        else if (result == Z_OK && atBlockEnd)
            unusedAtEnd = inflater.data_type & 7;
    }
    const bool consumedAll = inflater.avail_in == 0;
    inflateEnd(&inflater);
    if (result != Z_STREAM_END || !consumedAll || unusedAtEnd < 0)
        fail("it is not one whole deflate stream");
    if (inflatedSize != size || inflatedCrc != crc)
        fail("it does not inflate to the bytes compressed");
    if (keepLast)
        return;
    stream[lastHeader.byte] &= static_cast<unsigned char>(~lastHeader.mask);
    appendEmptyStoredBlock(stream, unusedAtEnd);
}

} // namespace vitrano::archive
