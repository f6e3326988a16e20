#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct libdeflate_compressor;

namespace vitrano::archive {

// One piece of a file's data as raw deflate. The pieces of a file, each compressed on its own and
// laid end to end in order, form one deflate stream: every piece but the last ends byte-aligned
// without the final-block mark, as after a sync flush; the last one ends the stream.
struct DeflatedPiece {
    std::vector<unsigned char> bytes;
    std::uint64_t size = 0; // uncompressed
    std::uint32_t crc = 0;  // of the uncompressed bytes
    std::size_t file = 0;   // which of the files being deflated it belongs to
    bool last = false;      // the file's last piece
};

// Compresses pieces with libdeflate at level 9, which on the shop's tables gives archives a little
// smaller than zlib's level 9 (primed pieces, as pigz makes them) in a fifth of the time; its
// level 12, smaller still, runs at half the speed of zlib's 9 on the largest tables. One per
// thread.
class PieceCompressor {
public:
    PieceCompressor();
    ~PieceCompressor();
    PieceCompressor(const PieceCompressor&) = delete;
    PieceCompressor& operator=(const PieceCompressor&) = delete;

    // The piece compressed, checked by inflating it back. Throws Failure should it not inflate
    // to the same bytes.
    DeflatedPiece compress(std::span<const unsigned char> data, bool last);

private:
    libdeflate_compressor* compressor_;
};

} // namespace vitrano::archive
