#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vitrano::platform {

// A file opened shared with other programs, read and written at explicit offsets, with
// byte-range locks that other processes honour (POSIX open-file-description locks on Linux,
// LockFileEx on Windows). The file is opened so that other programs may keep reading, writing and
// renaming it meanwhile. Failures are platform::Failure naming the file and the system's reason.
class SharedFile {
public:
    enum class Access { ReadOnly, ReadWrite };

    SharedFile(std::string path, Access access);
    ~SharedFile();
    SharedFile(const SharedFile&) = delete;
    SharedFile& operator=(const SharedFile&) = delete;

    const std::string& path() const { return path_; }
    std::uint64_t size() const;
    // Exactly length bytes, or a failure.
    std::string read(std::uint64_t offset, std::size_t length) const;
    // One write of all the bytes at the offset, or a failure.
    void write(std::uint64_t offset, std::string_view bytes);
    // Waits until the written bytes are on the disk.
    void sync();

    // An exclusive lock on the range without waiting; false when another holder has it.
    bool tryLock(std::uint64_t offset, std::uint64_t length);
    void unlock(std::uint64_t offset, std::uint64_t length);

private:
    [[noreturn]] void fail(const std::string& what, int error) const;

    std::string path_;
    std::intptr_t native_ = -1; // the file descriptor (Linux) or handle (Windows)
};

// Holds a range of a SharedFile locked for its lifetime.
class SharedFileLock {
public:
    SharedFileLock(SharedFile& file, std::uint64_t offset, std::uint64_t length)
        : file_(file), offset_(offset), length_(length), held_(file.tryLock(offset, length)) {}
    ~SharedFileLock() {
        if (held_)
            file_.unlock(offset_, length_);
    }
    SharedFileLock(const SharedFileLock&) = delete;
    SharedFileLock& operator=(const SharedFileLock&) = delete;

    bool held() const { return held_; }

private:
    SharedFile& file_;
    std::uint64_t offset_, length_;
    bool held_;
};

} // namespace vitrano::platform
