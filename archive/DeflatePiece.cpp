#include "archive/DeflatePiece.h"

#include "archive/DeflateSplice.h"
#include "platform/Failure.h"

#include <libdeflate.h>
#include <zlib.h>

namespace vitrano::archive {
namespace {

constexpr int kLevel = 9;
// The empty stored block that opens a piece's end.
constexpr std::size_t kOpenEndBytes = 5;

} // namespace

PieceCompressor::PieceCompressor() : compressor_(libdeflate_alloc_compressor(kLevel)) {
    if (!compressor_)
        throw platform::Failure("Cannot compress: out of memory");
}

PieceCompressor::~PieceCompressor() {
    libdeflate_free_compressor(compressor_);
}

DeflatedPiece PieceCompressor::compress(std::span<const unsigned char> data, bool last) {
    DeflatedPiece piece;
    piece.size = data.size();
    piece.crc = crc32_z(crc32(0, nullptr, 0), data.data(), data.size());
    piece.last = last;
    piece.bytes.resize(libdeflate_deflate_compress_bound(compressor_, data.size()) + kOpenEndBytes);
    const std::size_t written = libdeflate_deflate_compress(compressor_, data.data(), data.size(),
                                                            piece.bytes.data(), piece.bytes.size());
    if (written == 0)
        throw platform::Failure("Cannot compress: the compressed data outgrew its bound");
    piece.bytes.resize(written);
    checkAndOpenEnd(piece.bytes, piece.size, piece.crc, last);
    // The bound is the input's size and more: the piece waits for its turn holding only its bytes.
    piece.bytes.shrink_to_fit();
    return piece;
}

} // namespace vitrano::archive
