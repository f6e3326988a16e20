#pragma once

#include "platform/Failure.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vitrano::platform {

// A file opened shared with other programs, read and written at explicit offsets, with
// byte-range locks that other processes honour (POSIX open-file-description locks on Linux,
// LockFileEx on Windows). The file is opened so that other programs may keep reading, writing and
// renaming it meanwhile. Failures are platform::Failure naming the file and the system's reason.
class SharedFile {
public:
    // Replace: a new, empty file in place of any file of that name, read and written.
    enum class Access { ReadOnly, ReadWrite, Replace };

    SharedFile(std::string path, Access access);
    ~SharedFile();
    SharedFile(const SharedFile&) = delete;
    SharedFile& operator=(const SharedFile&) = delete;

    const std::string& path() const { return path_; }
    std::uint64_t size() const;
    std::filesystem::file_time_type lastWriteTime() const;
    void setLastWriteTime(std::filesystem::file_time_type time);
    // Exactly length bytes, or a failure.
    std::string read(std::uint64_t offset, std::size_t length) const {
        std::string bytes = readUpTo(offset, length);
        if (bytes.size() < length)
            throw Failure("Error 7016: the file '" + path_ + "' ends before offset " +
                          std::to_string(offset + length));
        return bytes;
    }
    // Up to length bytes: fewer only where the file ends.
    std::string readUpTo(std::uint64_t offset, std::size_t length) const;
    // All the bytes at the offset, or a failure.
    void write(std::uint64_t offset, std::string_view bytes);
    // Cuts the file to size bytes, or lengthens it with zero bytes.
    void resize(std::uint64_t size);
    // Waits until the written bytes are on the disk.
    void sync();

    // An exclusive lock on the range without waiting; false when another holder has it.
    bool tryLock(std::uint64_t offset, std::uint64_t length);
    void unlock(std::uint64_t offset, std::uint64_t length);

private:
    // What the access asks of the system.
    static bool writes(Access access) { return access != Access::ReadOnly; }
    static bool creates(Access access) { return access == Access::Replace; }
    // The failures both systems report alike, with the system's reason for error.
    [[noreturn]] void failOpening(Access access, int error, bool missing, bool directory) const;
    [[noreturn]] void failNotRegular() const;
    [[noreturn]] void fail(const std::string& what, int error) const;
    static std::string systemReason(int error);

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
