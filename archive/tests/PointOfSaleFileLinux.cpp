/*
 * POSIX form of the test's point-of-sale handle: it opens an existing file read-write and writes
 * at explicit offsets with pwrite, leaving the file position unmoved.
 */
#include "archive/tests/PointOfSaleFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace vitrano::testing {

PointOfSaleFile::PointOfSaleFile(const std::string& path)
    : native_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
    if (native_ < 0)
        throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
}

PointOfSaleFile::~PointOfSaleFile() {
    ::close(static_cast<int>(native_));
}

void PointOfSaleFile::write(std::uint64_t offset, std::string_view bytes) {
    // pwrite may write fewer bytes than asked, so the loop advances the offset and the view until
    // all are written; a zero or negative count is a failure.
    while (!bytes.empty()) {
        const ssize_t written =
            ::pwrite(static_cast<int>(native_), bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (written <= 0)
            throw std::runtime_error(std::string("cannot write: ") + std::strerror(errno));
        bytes.remove_prefix(static_cast<std::size_t>(written));
        offset += static_cast<std::uint64_t>(written);
    }
}

} // namespace vitrano::testing
