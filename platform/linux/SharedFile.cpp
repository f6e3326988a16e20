#include "platform/SharedFile.h"

#include "platform/Failure.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vitrano::platform {
namespace {

int descriptorOf(std::intptr_t native) {
    return static_cast<int>(native);
}

struct flock range(short type, std::uint64_t offset, std::uint64_t length) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(offset);
    lock.l_len = static_cast<off_t>(length);
    return lock;
}

} // namespace

SharedFile::SharedFile(std::string path, Access access) : path_(std::move(path)) {
    native_ = ::open(path_.c_str(), (access == Access::ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (native_ < 0) {
        const int error = errno;
        if (error == ENOENT)
            throw Failure("Error 7041: the file '" + path_ + "' was not found");
        fail(access == Access::ReadWrite ? "cannot be opened for reading and writing"
                                         : "cannot be opened for reading",
             error);
    }
    struct stat status {};
    if (::fstat(descriptorOf(native_), &status) == 0 && !S_ISREG(status.st_mode)) {
        ::close(descriptorOf(native_));
        native_ = -1;
        throw Failure("Error 7008: '" + path_ + "' is not a regular file");
    }
}

SharedFile::~SharedFile() {
    if (native_ >= 0)
        ::close(descriptorOf(native_));
}

std::uint64_t SharedFile::size() const {
    struct stat status {};
    if (::fstat(descriptorOf(native_), &status) != 0)
        fail("cannot be examined", errno);
    return static_cast<std::uint64_t>(status.st_size);
}

std::string SharedFile::read(std::uint64_t offset, std::size_t length) const {
    std::string bytes(length, '\0');
    std::size_t done = 0;
    while (done < length) {
        const ssize_t got = ::pread(descriptorOf(native_), bytes.data() + done, length - done,
                                    static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            fail("cannot be read", errno);
        if (got == 0)
            throw Failure("Error 7016: the file '" + path_ + "' ends before offset " +
                          std::to_string(offset + length));
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

void SharedFile::write(std::uint64_t offset, std::string_view bytes) {
    ssize_t written;
    do
        written = ::pwrite(descriptorOf(native_), bytes.data(), bytes.size(), static_cast<off_t>(offset));
    while (written < 0 && errno == EINTR);
    if (written < 0)
        fail("cannot be written", errno);
    // A part-written field would hold neither the old nor the new value.
    if (static_cast<std::size_t>(written) != bytes.size())
        throw Failure("Error 7008: the file '" + path_ + "' took only " + std::to_string(written) + " of " +
                      std::to_string(bytes.size()) + " bytes at offset " + std::to_string(offset));
}

void SharedFile::sync() {
    if (::fsync(descriptorOf(native_)) != 0)
        fail("cannot be flushed to the disk", errno);
}

bool SharedFile::tryLock(std::uint64_t offset, std::uint64_t length) {
    struct flock lock = range(F_WRLCK, offset, length);
    if (::fcntl(descriptorOf(native_), F_OFD_SETLK, &lock) == 0)
        return true;
    if (errno == EAGAIN || errno == EACCES)
        return false;
    fail("cannot be locked", errno);
}

void SharedFile::unlock(std::uint64_t offset, std::uint64_t length) {
    struct flock lock = range(F_UNLCK, offset, length);
    ::fcntl(descriptorOf(native_), F_OFD_SETLK, &lock);
}

void SharedFile::fail(const std::string& what, int error) const {
    throw Failure("Error 7008: the file '" + path_ + "' " + what + ": " + std::strerror(error));
}

} // namespace vitrano::platform
