/*
 * Copies a regular file over a replaced target in 1 MiB chunks through POSIX descriptors, then
 * gives the target the source's access and modification times. Descriptor closes each descriptor
 * however its scope ends. copyBytes and writeAll return an errno value rather than throwing, so
 * copyFileReplacing keeps the first error, removes the partial target and throws one Failure in
 * the system's words.
 */
#include "platform/FileCopy.h"

#include "platform/Failure.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vitrano::platform {
namespace {

constexpr size_t kBufferSize = 1 << 20;

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now, as the last write error may only show here.
    bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

private:
    int fd_;
};

[[noreturn]] void fail(const std::string& source, const std::string& target, const std::string& reason) {
    throw Failure("Cannot copy " + source + " to " + target + ": " + reason);
}

// Writes all of data; returns the error number, 0 on success.
int writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        // A write interrupted by a signal before it wrote anything is tried again, not reported.
        if (written < 0 && errno == EINTR)
            continue;
        // Without this check a write of zero bytes would repeat forever; it is reported as ENOSPC,
        // no space left on the device.
        if (written <= 0)
            return written < 0 ? errno : ENOSPC;
        // A partial write moves on: of 1,048,576 bytes, 600,000 written leaves 448,576 for the
        // next write.
        data += written;
        size -= static_cast<size_t>(written);
    }
    return 0;
}

// Copies the bytes; returns the error number, 0 on success.
int copyBytes(int from, int to) {
    std::vector<char> buffer(kBufferSize);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (got == 0)
            return 0;
        if (const int error = writeAll(to, buffer.data(), static_cast<size_t>(got)))
            return error;
    }
}

} // namespace

void copyFileReplacing(const std::string& source, const std::string& target) {
    // Opened without blocking, so that a FIFO named like a file cannot stall the copy.
    Descriptor from(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (from.get() < 0)
        fail(source, target, std::strerror(errno));
    struct stat info {};
    if (::fstat(from.get(), &info) != 0)
        fail(source, target, std::strerror(errno));
    // A directory, device or FIFO opened above is refused here.
    if (!S_ISREG(info.st_mode))
        fail(source, target, "it is not a regular file");
    Descriptor to(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (to.get() < 0)
        fail(source, target, std::strerror(errno));
    int error = copyBytes(from.get(), to.get());
    // The times are set after the last write, since a later write would change the modification
    // time again.
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    if (error == 0 && ::futimens(to.get(), times) != 0)
        error = errno;
    // A close error counts only when nothing failed before it, so the first error is the one
    // reported.
    if (!to.close() && error == 0)
        error = errno;
    if (error != 0) {
        ::unlink(target.c_str());
        fail(source, target, std::strerror(error));
    }
}

} // namespace vitrano::platform
