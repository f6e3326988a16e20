/*
 * Wraps one POSIX descriptor for a regular file shared with other processes. The constructor opens
 * the path and refuses anything but a regular file. Later calls work on the descriptor in native_:
 * positioned reads and writes with pread and pwrite, size and modification-time queries,
 * truncation, fsync and byte-range write locks. A failed system call goes to fail with its errno,
 * and systemReason turns an errno into text. The locks are open-file-description locks, so they
 * belong to this object's open file rather than to the process, and two objects in one process can
 * contend for the same range.
 */
#include "platform/SharedFile.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vitrano::platform {
namespace {

// native_ holds a POSIX descriptor widened to intptr_t; this narrows it back for the system calls.
int descriptorOf(std::intptr_t native) {
    return static_cast<int>(native);
}

// Builds a lock for the bytes [offset, offset + length) counted from the start of the file: offset
// 8 with length 4 covers bytes 8 to 11. Under POSIX a length of 0 reaches to the end of the file
// and beyond.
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
    // Opened without blocking, so that a FIFO named like a file is refused below, not waited on;
    // a regular file reads and writes the same either way.
    const int flags = (writes(access) ? O_RDWR : O_RDONLY) | (creates(access) ? O_CREAT | O_TRUNC : 0);
    // The mode 0666 matters only when O_CREAT makes a new file, and the umask narrows it further.
    // O_CLOEXEC keeps the descriptor out of programs started later.
    native_ = ::open(path_.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (native_ < 0) {
        // A directory opened for reading gets as far as the check of its type below.
        const int error = errno;
        // ENOENT is passed on separately so that a missing file can be told apart from other
        // refusals.
        failOpening(access, error, error == ENOENT, false);
    }
    struct stat status {};
    // Only a successful fstat that finds a directory, FIFO, device or socket closes the
    // descriptor. native_ is set to -1 before failNotRegular so that the destructor does not close
    // it a second time.
    if (::fstat(descriptorOf(native_), &status) == 0 && !S_ISREG(status.st_mode)) {
        ::close(descriptorOf(native_));
        native_ = -1;
        failNotRegular();
    }
}

SharedFile::~SharedFile() {
    // -1 is the value left by the not-regular path.
    if (native_ >= 0)
        ::close(descriptorOf(native_));
}

std::uint64_t SharedFile::size() const {
    struct stat status {};
    if (::fstat(descriptorOf(native_), &status) != 0)
        fail("cannot be examined", errno);
    // The size as of this call; another process may change it at any time.
    return static_cast<std::uint64_t>(status.st_size);
}

std::filesystem::file_time_type SharedFile::lastWriteTime() const {
    struct stat status {};
    if (::fstat(descriptorOf(native_), &status) != 0)
        fail("cannot be examined", errno);
    // Joins st_mtim's seconds and nanoseconds into one system-clock time, for example 10 s and 500
    // ns. file_clock::from_sys then converts it to the clock std::filesystem uses.
    const std::chrono::sys_time<std::chrono::nanoseconds> time{
        std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec)};
    return std::chrono::file_clock::from_sys(time);
}

void SharedFile::setLastWriteTime(std::filesystem::file_time_type time) {
    const auto sinceEpoch = std::chrono::file_clock::to_sys(time).time_since_epoch();
    // floor, not truncation, keeps the nanosecond part in [0, 1e9) as timespec requires. A time
    // 1.5 s before the epoch gives -2 seconds and 500000000 ns.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    // The first entry is the access time, which UTIME_OMIT leaves as it is; only the modification
    // time is set.
    const struct timespec times[2] = {{0, UTIME_OMIT},
                                      {seconds.count(), static_cast<long>((sinceEpoch - seconds).count())}};
    if (::futimens(descriptorOf(native_), times) != 0)
        fail("cannot take a modification time", errno);
}

std::string SharedFile::readUpTo(std::uint64_t offset, std::size_t length) const {
    // The buffer is sized for the whole request, filled in place, then cut back to what was
    // actually read.
    std::string bytes(length, '\0');
    std::size_t done = 0;
    while (done < length) {
        const ssize_t got = ::pread(descriptorOf(native_), bytes.data() + done, length - done,
                                    static_cast<off_t>(offset + done));
        // A read interrupted by a signal is tried again from the same position.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            fail("cannot be read", errno);
        // Zero bytes means end of file. The result is then shorter than asked, and an offset at or
        // past the end gives an empty string.
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    // Example: asking for 100 bytes at offset 950 of a 1000-byte file returns 50.
    bytes.resize(done);
    return bytes;
}

// A short write goes on with the rest, so that a failure carries the system's reason (a full disk
// takes what fits first, then refuses); a part-written field would hold neither value.
void SharedFile::write(std::uint64_t offset, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written =
            ::pwrite(descriptorOf(native_), bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            fail("cannot be written", errno);
        // A zero-byte write with bytes still left would loop forever, so it is reported as a full
        // disk.
        if (written == 0)
            fail("cannot be written", ENOSPC);
        // The view and the file offset move forward together, so the next pwrite carries on
        // exactly where this one stopped.
        bytes.remove_prefix(static_cast<std::size_t>(written));
        offset += static_cast<std::uint64_t>(written);
    }
}

void SharedFile::resize(std::uint64_t size) {
    // ftruncate cuts the file or extends it with zero bytes, to exactly size.
    if (::ftruncate(descriptorOf(native_), static_cast<off_t>(size)) != 0)
        fail("cannot be resized", errno);
}

void SharedFile::sync() {
    // Waits until the file's data and metadata have reached the storage device.
    if (::fsync(descriptorOf(native_)) != 0)
        fail("cannot be flushed to the disk", errno);
}

bool SharedFile::tryLock(std::uint64_t offset, std::uint64_t length) {
    struct flock lock = range(F_WRLCK, offset, length);
    // F_OFD_SETLK does not wait for the lock. A write lock needs a descriptor opened for writing;
    // a read-only file fails with EBADF and goes to fail.
    if (::fcntl(descriptorOf(native_), F_OFD_SETLK, &lock) == 0)
        return true;
    // POSIX lets a held conflicting lock show as either EAGAIN or EACCES; both mean another
    // holder, not an error.
    if (errno == EAGAIN || errno == EACCES)
        return false;
    fail("cannot be locked", errno);
}

void SharedFile::unlock(std::uint64_t offset, std::uint64_t length) {
    // Releases just this range. The parts of a larger locked range that lie outside it stay
    // locked.
    struct flock lock = range(F_UNLCK, offset, length);
    ::fcntl(descriptorOf(native_), F_OFD_SETLK, &lock);
}

std::string SharedFile::systemReason(int error) {
    // The C library's text for the errno value.
    return std::strerror(error);
}

} // namespace vitrano::platform
