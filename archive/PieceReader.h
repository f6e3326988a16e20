#pragma once

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

namespace vitrano::archive {

// Reads the files to deflate one after another, each from its start, a piece at a time: one pass
// over each file, in order, however many threads take the pieces.
class PieceReader {
public:
    // Up to length bytes of the file following those read before from it; fewer at its end.
    // `file` tells the files apart: a new one closes the previous one. Throws Failure ("Cannot
    // read PATH: reason") when the file cannot be opened or read.
    std::vector<unsigned char> read(std::size_t file, const std::string& path, std::size_t length);

private:
    std::ifstream stream_;
    std::size_t file_ = static_cast<std::size_t>(-1);
};

} // namespace vitrano::archive
