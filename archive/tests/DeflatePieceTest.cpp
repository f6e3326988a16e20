/*
 * Checks that PieceCompressor's pieces, each compressed on its own, join end to end into one raw
 * deflate stream that zlib inflates to the joined input. Each piece must also report the size and
 * CRC-32 of its input. The local inflater accepts only exactly one whole stream, so a piece that
 * ends the stream early, or a last piece that never ends it, fails. checkAndOpenEnd is shown
 * refusing a stream whose size, CRC or length does not match.
 */
#include "archive/DeflatePiece.h"

#include "archive/DeflateSplice.h"
#include "archive/tests/ZipReading.h"
#include "platform/Failure.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace vitrano::testing;
using vitrano::archive::checkAndOpenEnd;
using vitrano::archive::DeflatedPiece;
using vitrano::archive::PieceCompressor;

namespace {

std::span<const unsigned char> bytesOf(const std::string& text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// What zlib inflates from one raw deflate stream; throws unless it is exactly one whole stream.
std::string inflated(const std::vector<unsigned char>& stream) {
    z_stream inflater{};
    // Negative window bits make zlib read a raw deflate stream, with no zlib header or trailer,
    // which is the form the pieces are spliced in.
    inflateInit2(&inflater, -MAX_WBITS);
    inflater.next_in = const_cast<unsigned char*>(stream.data());
    inflater.avail_in = static_cast<uInt>(stream.size());
    std::string out;
    int result = Z_OK;
    while (result == Z_OK) {
        char buffer[65536];
        inflater.next_out = reinterpret_cast<unsigned char*>(buffer);
        inflater.avail_out = sizeof buffer;
        result = inflate(&inflater, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - inflater.avail_out);
    }
    // Z_STREAM_END with input still left means a final block came before the last piece's bytes,
    // which also counts as not whole.
    const bool whole = result == Z_STREAM_END && inflater.avail_in == 0;
    inflateEnd(&inflater);
    if (!whole)
        throw std::runtime_error("not one whole deflate stream");
    return out;
}

// The parts compressed one by one and laid end to end.
std::vector<unsigned char> spliced(const std::vector<std::string>& parts) {
    PieceCompressor compressor;
    std::vector<unsigned char> stream;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // Only the last part is compressed as final, so every earlier piece must end without a
        // final block for the stream to go on.
        const DeflatedPiece piece = compressor.compress(bytesOf(parts[i]), i + 1 == parts.size());
        stream.insert(stream.end(), piece.bytes.begin(), piece.bytes.end());
    }
    return stream;
}

// Empty and tiny pieces (libdeflate stores those under 19 bytes), and pieces ending at every
// bit position of their last byte.
TEST(DeflatePieces, LaidEndToEndInflateAsOneStreamToTheWholeData) {
    const std::vector<std::vector<std::string>> cases = {
        {""},
        {"x"},
        {"", ""},
        {"a", "", "b"},
        {tableContent(18), tableContent(19, 2), noiseContent(18)},
        {tableContent(100000), noiseContent(70000), tableContent(1, 3), tableContent(250000, 4)},
    };
    for (const auto& parts : cases) {
        std::string whole;
        for (const std::string& part : parts)
            whole += part;
        EXPECT_EQ(inflated(spliced(parts)), whole) << parts.size() << " parts, " << whole.size() << " bytes";
    }
    // Sixteen consecutive sizes shift where the first piece's bits end within its last byte.
    for (std::size_t size = 1000; size < 1016; ++size)
        EXPECT_EQ(inflated(spliced({tableContent(size), tableContent(size, 5)})),
                  tableContent(size) + tableContent(size, 5))
            << size;
}

TEST(DeflatePieces, CarryTheSizeAndCrcOfTheirBytes) {
    const std::string text = tableContent(300000);
    const DeflatedPiece piece = PieceCompressor().compress(bytesOf(text), true);
    EXPECT_EQ(piece.size, text.size());
    EXPECT_EQ(piece.crc,
              crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
    // Repetitive table content must shrink below a third of its size, which shows the piece was
    // really compressed and not stored.
    EXPECT_LT(piece.bytes.size(), text.size() / 3);
}

TEST(DeflatePieces, AStreamThatDoesNotGiveBackItsBytesIsRefused) {
    const std::string text = tableContent(5000);
    const DeflatedPiece piece = PieceCompressor().compress(bytesOf(text), true);
    std::vector<unsigned char> stream = piece.bytes;
    EXPECT_THROW(checkAndOpenEnd(stream, piece.size, piece.crc ^ 1, false), vitrano::platform::Failure);
    EXPECT_THROW(checkAndOpenEnd(stream, piece.size + 1, piece.crc, false), vitrano::platform::Failure);
    stream.resize(stream.size() / 2);
    EXPECT_THROW(checkAndOpenEnd(stream, piece.size, piece.crc, false), vitrano::platform::Failure);
}

} // namespace
