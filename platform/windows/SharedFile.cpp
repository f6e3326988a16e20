#include "platform/SharedFile.h"

#include "platform/Failure.h"
#include "platform/windows/WideText.h"

#include <algorithm>

namespace vitrano::platform {
namespace {

HANDLE handleOf(std::intptr_t native) {
    return reinterpret_cast<HANDLE>(native);
}

OVERLAPPED at(std::uint64_t offset) {
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return position;
}

} // namespace

SharedFile::SharedFile(std::string path, Access access) : path_(std::move(path)) {
    // Shared for reading, writing and renaming: the point of sale keeps its tables open meanwhile.
    const HANDLE file = CreateFileW(windows::wide(path_).c_str(),
                                    GENERIC_READ | (access == Access::ReadWrite ? GENERIC_WRITE : 0),
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            throw Failure("Error 7041: the file '" + path_ + "' was not found");
        const DWORD attributes = GetFileAttributesW(windows::wide(path_).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            throw Failure("Error 7008: '" + path_ + "' is not a regular file");
        fail(access == Access::ReadWrite ? "cannot be opened for reading and writing"
                                         : "cannot be opened for reading",
             static_cast<int>(error));
    }
    native_ = reinterpret_cast<std::intptr_t>(file);
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        native_ = -1;
        throw Failure("Error 7008: '" + path_ + "' is not a regular file");
    }
}

SharedFile::~SharedFile() {
    if (native_ != -1)
        CloseHandle(handleOf(native_));
}

std::uint64_t SharedFile::size() const {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handleOf(native_), &size))
        fail("cannot be examined", static_cast<int>(GetLastError()));
    return static_cast<std::uint64_t>(size.QuadPart);
}

std::string SharedFile::read(std::uint64_t offset, std::size_t length) const {
    std::string bytes(length, '\0');
    std::size_t done = 0;
    while (done < length) {
        OVERLAPPED position = at(offset + done);
        DWORD got = 0;
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(length - done, 1u << 30));
        if (!ReadFile(handleOf(native_), bytes.data() + done, wanted, &got, &position)) {
            const DWORD error = GetLastError();
            if (error != ERROR_HANDLE_EOF)
                fail("cannot be read", static_cast<int>(error));
        }
        if (got == 0)
            throw Failure("Error 7016: the file '" + path_ + "' ends before offset " +
                          std::to_string(offset + length));
        done += got;
    }
    return bytes;
}

void SharedFile::write(std::uint64_t offset, std::string_view bytes) {
    OVERLAPPED position = at(offset);
    DWORD written = 0;
    if (!WriteFile(handleOf(native_), bytes.data(), static_cast<DWORD>(bytes.size()), &written, &position))
        fail("cannot be written", static_cast<int>(GetLastError()));
    // A part-written field would hold neither the old nor the new value.
    if (written != bytes.size())
        throw Failure("Error 7008: the file '" + path_ + "' took only " + std::to_string(written) + " of " +
                      std::to_string(bytes.size()) + " bytes at offset " + std::to_string(offset));
}

void SharedFile::sync() {
    if (!FlushFileBuffers(handleOf(native_)))
        fail("cannot be flushed to the disk", static_cast<int>(GetLastError()));
}

bool SharedFile::tryLock(std::uint64_t offset, std::uint64_t length) {
    OVERLAPPED position = at(offset);
    if (LockFileEx(handleOf(native_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                   static_cast<DWORD>(length), static_cast<DWORD>(length >> 32), &position))
        return true;
    const DWORD error = GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING)
        return false;
    fail("cannot be locked", static_cast<int>(error));
}

void SharedFile::unlock(std::uint64_t offset, std::uint64_t length) {
    OVERLAPPED position = at(offset);
    UnlockFileEx(handleOf(native_), 0, static_cast<DWORD>(length), static_cast<DWORD>(length >> 32),
                 &position);
}

void SharedFile::fail(const std::string& what, int error) const {
    throw Failure("Error 7008: the file '" + path_ + "' " + what + ": " +
                  windows::systemErrorText(static_cast<DWORD>(error)));
}

} // namespace vitrano::platform
