#include "archive/PieceReader.h"

#include "platform/Failure.h"
#include "platform/FileSystem.h"

#include <cerrno>
#include <system_error>

namespace vitrano::archive {
namespace {

// The system's reason as the C library left it in errno; both systems set it when a file stream
// fails to open or read.
[[noreturn]] void failReading(const std::string& path, int error) {
    throw platform::Failure("Cannot read " + path + ": " +
                            (error != 0 ? std::generic_category().message(error) : "read error"));
}

} // namespace

std::vector<unsigned char> PieceReader::read(std::size_t file, const std::string& path, std::size_t length) {
    if (file != file_) {
        stream_ = std::ifstream();
        errno = 0;
        stream_.open(platform::fsPath(path), std::ios::binary);
        if (!stream_)
            failReading(path, errno);
        file_ = file;
    }
    std::vector<unsigned char> data(length);
    errno = 0;
    stream_.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(length));
    if (stream_.bad())
        failReading(path, errno);
    data.resize(static_cast<std::size_t>(stream_.gcount()));
    return data;
}

} // namespace vitrano::archive
