/*
 * Implements the file operations on POSIX calls. These are Windows-style wildcard listing, byte
 * copies that keep the source's times, renames and removals that report errors as text, and a
 * search for a file. Listing upper-cases name and pattern once and hands them to a matcher with a
 * single backtrack point. The copy owns both descriptors through Descriptor, which closes them on
 * every exit. It removes the target when any step after opening it fails.
 */
#include "platform/FileSystem.h"

#include "platform/Environment.h"
#include "platform/Failure.h"
#include "platform/linux/FilePattern.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vitrano::platform {
namespace {

bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Classic wildcard matching with one backtrack point; both texts already upper-cased.
bool matchUpper(std::string_view name, std::string_view pattern) {
    size_t n = 0, p = 0;
    size_t starPattern = std::string_view::npos, starName = 0;
    while (n < name.size()) {
        // A star records where to resume. On a later mismatch the pattern restarts after the star,
        // and the star takes one more name byte; e.g. *.TXT against A.B.TXT fails at B, then
        // matches from the second dot.
        if (p < pattern.size() && pattern[p] == '*') {
            starPattern = p++;
            starName = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            ++n;
            // '?' takes a lead byte together with its continuation bytes, so it matches one UTF-8
            // character.
            while (n < name.size() && isContinuationByte(name[n]))
                ++n;
        } else if (p < pattern.size() && pattern[p] == name[n]) {
            ++p;
            ++n;
        } else if (starPattern != std::string_view::npos) {
            p = starPattern + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    // Stars left at the end match nothing, so an empty name matches "*".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

constexpr size_t kBufferSize = 1 << 20;

// Owns one descriptor. close() hands back its result and sets -1, so the destructor does not close
// it again.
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
        if (written < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes made no progress and would repeat forever, so it is taken as a full
        // disk.
        if (written <= 0)
            return written < 0 ? errno : ENOSPC;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return 0;
}

// Copies the bytes; returns the error number, 0 on success.
int copyBytes(int from, int to) {
    // Reads 1 MiB at a time until read returns 0 at end of file, retrying after a signal.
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

bool isFile(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

} // namespace

bool matchesFilePattern(std::string_view name, std::string_view pattern) {
    return matchUpper(asciiUpper(name), asciiUpper(pattern));
}

std::vector<DirectoryEntry> findEntries(const std::string& folder, const std::string& pattern) {
    namespace fs = std::filesystem;
    std::vector<DirectoryEntry> entries;
    std::error_code error;
    // A missing folder or a read error ends the listing with what was found so far; it never
    // throws.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (!matchesFilePattern(name, pattern))
            continue;
        std::error_code statusError;
        // An entry whose status cannot be read is listed as not a folder.
        entries.push_back({std::move(name), it->is_directory(statusError)});
    }
    std::sort(entries.begin(), entries.end(), caseBlindNameOrder);
    return entries;
}

void copyFileReplacing(const std::string& source, const std::string& target) {
    // Opened without blocking, so that a FIFO named like a file cannot stall the copy.
    Descriptor from(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (from.get() < 0)
        fail(source, target, std::strerror(errno));
    struct stat info {};
    if (::fstat(from.get(), &info) != 0)
        fail(source, target, std::strerror(errno));
    // A directory or a device is refused before the target is touched.
    if (!S_ISREG(info.st_mode))
        fail(source, target, "it is not a regular file");
    // O_TRUNC empties an existing target at once, so after a failed copy the old contents are gone
    // as well; the umask narrows mode 0666.
    Descriptor to(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (to.get() < 0)
        fail(source, target, std::strerror(errno));
    int error = copyBytes(from.get(), to.get());
    // The times are set after the last write, because a later write would change the modification
    // time again.
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    if (error == 0 && ::futimens(to.get(), times) != 0)
        error = errno;
    // A failure at close is reported only when nothing failed before it.
    if (!to.close() && error == 0)
        error = errno;
    // Any failure after the target was opened removes it, so no partial copy stays.
    if (error != 0) {
        ::unlink(target.c_str());
        fail(source, target, std::strerror(error));
    }
}

// An open file never stands in a rename's or an unlink's way here: once is enough.
std::optional<std::string> renameReplacing(const std::string& from, const std::string& to) {
    // On POSIX, rename replaces an existing target in one step.
    if (std::rename(from.c_str(), to.c_str()) != 0)
        return std::string(std::strerror(errno));
    return std::nullopt;
}

std::optional<std::string> renameFolder(const std::string& from, const std::string& to) {
    return renameReplacing(from, to);
}

std::optional<std::string> removeFile(const std::string& path) {
    // A file that is already gone counts as removed.
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
        return std::string(std::strerror(errno));
    return std::nullopt;
}

std::optional<std::string> removeFileAtOnce(const std::string& path) {
    return removeFile(path); // Linux never refuses a file that is open: there is nothing to wait for
}

bool readableFileExists(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // Only a missing path, or a non-folder on the way to it, gives false. Any other failure,
        // or a path that is not a regular file, throws.
        if (errno == ENOENT || errno == ENOTDIR)
            return false;
        throw Failure("Cannot read " + path + ": " + std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode))
        throw Failure("Cannot read " + path + ": it is not a regular file");
    // Opening proves that the file may be read, and it is closed at once.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw Failure("Cannot read " + path + ": " + std::strerror(errno));
    ::close(fd);
    return true;
}

std::optional<std::string> searchFile(const std::string& name, const std::string& applicationFolder) {
    // Folders are searched in this order: the program's folder, the current folder, then each PATH
    // entry. The first regular file wins, e.g. "./name" when it is found in the current folder.
    std::vector<std::string> folders = {applicationFolder, "."};
    for (std::string& folder : splitPathList(environmentVariable("PATH")))
        folders.push_back(std::move(folder));
    for (const std::string& folder : folders)
        if (!folder.empty() && isFile(folder + "/" + name))
            return folder + "/" + name;
    return std::nullopt;
}

} // namespace vitrano::platform
