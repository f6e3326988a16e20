#pragma once

#include <cstdint>
#include <vector>

namespace vitrano::archive {

// Inflates a complete raw deflate stream to check that it gives size bytes of that CRC, and,
// unless it is to stay the last, opens its end so that another stream can follow it within one
// stream: the final block loses its final mark, and an empty stored block (what a sync flush
// writes) aligns the end to a byte. libdeflate has no flush of its own; this gives its pieces one.
// Throws Failure when the stream is not what it should be.
void checkAndOpenEnd(std::vector<unsigned char>& stream, std::uint64_t size, std::uint32_t crc,
                     bool keepLast);

} // namespace vitrano::archive
