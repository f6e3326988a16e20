/*
 * Wraps a Windows file handle for positioned reads and writes, resizing, time stamps and
 * byte-range locks. It opens the file with every sharing mode so that another program can keep it
 * open at the same time. The handle is kept as an integer in native_, with -1 meaning none, and
 * handleOf turns it back for each call. Reads and writes pass their offset through an OVERLAPPED
 * built by at, so no shared file pointer moves between calls. Opening and reading retry sharing
 * and lock refusals through patiently; other failures go to fail or failOpening with the system's
 * error code, and systemReason turns that code into text.
 */
#include "platform/SharedFile.h"

#include "platform/Failure.h"
#include "platform/windows/WideText.h"

#include <algorithm>
#include <chrono>

namespace vitrano::platform {
namespace {

HANDLE handleOf(std::intptr_t native) {
    return reinterpret_cast<HANDLE>(native);
}

// Splits the 64-bit offset into its low and high 32-bit halves; for example, offset 0x100000010
// gives Offset 0x10 and OffsetHigh 1. The rest stays zero, with no event.
OVERLAPPED at(std::uint64_t offset) {
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return position;
}

// The point of sale, an antivirus or a backup tool may hold a file for a moment in a way that shuts
// others out (an exclusive open, a locked range): such a refusal is tried again a few times first.
constexpr int kAttempts = 5;
// With kAttempts at 5, a refusal that persists costs four pauses, 200 ms in all, before patiently
// gives up.
constexpr DWORD kPauseMs = 50;

// Only these two codes are retried; any other error, such as a missing file or denied access,
// fails at the first attempt.
bool isPassingRefusal(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// Runs attempt (which returns false and leaves the system's error on failure) until it succeeds, fails
// otherwise or has met a passing refusal kAttempts times.
template <typename Attempt> bool patiently(Attempt attempt) {
    for (int tried = 1;; ++tried) {
        if (attempt())
            return true;
        // The error is read before Sleep, and isPassingRefusal calls nothing that could change it,
        // so on the last failure the caller still finds the attempt's own error.
        const DWORD error = GetLastError();
        if (!isPassingRefusal(error) || tried == kAttempts)
            return false;
        Sleep(kPauseMs);
    }
}

// FILETIME counts 100 ns from 1601; the system clock from 1970.
constexpr std::int64_t kFileTimeAt1970 = 116444736000000000;
using FileTimeTicks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;

std::filesystem::file_time_type fileTimeOf(const FILETIME& time) {
    // Joins the two halves into one count of 100 ns ticks, then moves its epoch to 1970 so
    // from_sys can convert it; a FILETIME equal to kFileTimeAt1970 becomes the system clock's
    // epoch.
    const std::int64_t ticks = (static_cast<std::int64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return std::chrono::file_clock::from_sys(
        std::chrono::sys_time<FileTimeTicks>(FileTimeTicks(ticks - kFileTimeAt1970)));
}

FILETIME fileTimeFrom(std::filesystem::file_time_type time) {
    // floor rounds down to whole ticks, so 150 ns after 1970 becomes 1 tick before the 1601 offset
    // is added.
    const auto ticks =
        std::chrono::floor<FileTimeTicks>(std::chrono::file_clock::to_sys(time).time_since_epoch()).count() +
        kFileTimeAt1970;
    // The cast to DWORD keeps the low 32 bits, and the unsigned shift gives the high 32 bits.
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32)};
}

} // namespace

// Write access is requested only when writes(access) holds. creates(access) replaces or creates
// the file through CREATE_ALWAYS; otherwise the file must already exist. Read-only opens hint
// sequential reading.
SharedFile::SharedFile(std::string path, Access access) : path_(std::move(path)) {
    // Shared for reading, writing and renaming: the point of sale keeps its tables open meanwhile.
    HANDLE file = INVALID_HANDLE_VALUE;
    patiently([&] {
        file = CreateFileW(windows::wide(path_).c_str(), GENERIC_READ | (writes(access) ? GENERIC_WRITE : 0),
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           creates(access) ? CREATE_ALWAYS : OPEN_EXISTING,
                           access == Access::ReadOnly ? FILE_FLAG_SEQUENTIAL_SCAN : FILE_ATTRIBUTE_NORMAL,
                           nullptr);
        return file != INVALID_HANDLE_VALUE;
    });
    // The error is taken before GetFileAttributesW, which would overwrite it. failOpening also
    // learns whether the file or its folder is missing and whether the path names a directory.
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        const DWORD attributes = GetFileAttributesW(windows::wide(path_).c_str());
        failOpening(access, static_cast<int>(error),
                    error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND,
                    attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
    }
    native_ = reinterpret_cast<std::intptr_t>(file);
    // Rejects handles that open something other than a disk file, such as a device or a pipe.
    // native_ is reset to -1 after the close so that no closed handle is kept.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        native_ = -1;
        failNotRegular();
    }
}

SharedFile::~SharedFile() {
    // -1 marks that no handle is held.
    if (native_ != -1)
        CloseHandle(handleOf(native_));
}

// Asks the open handle, so the size includes writes made by the other programs that share the
// file.
std::uint64_t SharedFile::size() const {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handleOf(native_), &size))
        fail("cannot be examined", static_cast<int>(GetLastError()));
    return static_cast<std::uint64_t>(size.QuadPart);
}

std::filesystem::file_time_type SharedFile::lastWriteTime() const {
    FILETIME written{};
    if (!GetFileTime(handleOf(native_), nullptr, nullptr, &written))
        fail("cannot be examined", static_cast<int>(GetLastError()));
    return fileTimeOf(written);
}

void SharedFile::setLastWriteTime(std::filesystem::file_time_type time) {
    const FILETIME written = fileTimeFrom(time);
    if (!SetFileTime(handleOf(native_), nullptr, nullptr, &written))
        fail("cannot take a modification time", static_cast<int>(GetLastError()));
}

// Reads in chunks of at most 1 GiB, since ReadFile takes a DWORD count, and stops early at the end
// of the file. For example, a length of 10 with 4 bytes left gives one read of 4, then a read of 0
// that breaks the loop, and the string is cut to 4.
std::string SharedFile::readUpTo(std::uint64_t offset, std::size_t length) const {
    std::string bytes(length, '\0');
    std::size_t done = 0;
    while (done < length) {
        DWORD got = 0;
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(length - done, 1u << 30));
        const bool read = patiently([&] {
            // Rebuilt on each retry from offset + done, so a retry reads the same spot again.
            OVERLAPPED position = at(offset + done);
            return ReadFile(handleOf(native_), bytes.data() + done, wanted, &got, &position) != FALSE;
        });
        // ERROR_HANDLE_EOF means the end of the file, not a failure: got is then 0 and the loop
        // ends.
        if (!read && GetLastError() != ERROR_HANDLE_EOF)
            fail("cannot be read", static_cast<int>(GetLastError()));
        if (got == 0)
            break;
        done += got;
    }
    bytes.resize(done);
    return bytes;
}

void SharedFile::write(std::uint64_t offset, std::string_view bytes) {
    OVERLAPPED position = at(offset);
    DWORD written = 0;
    // A single WriteFile at the given offset.
    if (!WriteFile(handleOf(native_), bytes.data(), static_cast<DWORD>(bytes.size()), &written, &position))
        fail("cannot be written", static_cast<int>(GetLastError()));
    // A part-written field would hold neither the old nor the new value.
    if (written != bytes.size())
        throw Failure("Error 7008: the file '" + path_ + "' took only " + std::to_string(written) + " of " +
                      std::to_string(bytes.size()) + " bytes at offset " + std::to_string(offset));
}

void SharedFile::resize(std::uint64_t size) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    // Sets the end of the file directly, truncating or extending it, without moving a file
    // pointer.
    if (!SetFileInformationByHandle(handleOf(native_), FileEndOfFileInfo, &end, sizeof end))
        fail("cannot be resized", static_cast<int>(GetLastError()));
}

void SharedFile::sync() {
    // Pushes the system's cached writes for this file to the disk.
    if (!FlushFileBuffers(handleOf(native_)))
        fail("cannot be flushed to the disk", static_cast<int>(GetLastError()));
}

bool SharedFile::tryLock(std::uint64_t offset, std::uint64_t length) {
    OVERLAPPED position = at(offset);
    // An exclusive lock that returns at once instead of waiting; the length is split into halves
    // like the offset.
    if (LockFileEx(handleOf(native_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                   static_cast<DWORD>(length), static_cast<DWORD>(length >> 32), &position))
        return true;
    const DWORD error = GetLastError();
    // Both codes mean that someone else holds the range, so the caller gets false. Any other error
    // fails.
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING)
        return false;
    fail("cannot be locked", static_cast<int>(error));
}

void SharedFile::unlock(std::uint64_t offset, std::uint64_t length) {
    // Windows releases a range only when offset and length match the lock exactly, so pass the
    // same values as to tryLock.
    OVERLAPPED position = at(offset);
    UnlockFileEx(handleOf(native_), 0, static_cast<DWORD>(length), static_cast<DWORD>(length >> 32),
                 &position);
}

std::string SharedFile::systemReason(int error) {
    return windows::systemErrorText(static_cast<DWORD>(error));
}

} // namespace vitrano::platform
