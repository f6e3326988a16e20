/*
 * Reads an archive back after it was written, throwing platform::Failure at the first fault it
 * finds. checkArchive builds an ArchiveReader, which first streams the file as it lies on disk for
 * its size and CRC. It then opens the file with libzip's consistency check and decompresses every
 * entry. Each entry's bytes must match its recorded size and CRC, a table's size must match its
 * header, and a nested archive must match what its earlier check returned. The outer file's size
 * and CRC are returned, so that a later check can recognise this archive inside another.
 */
#include "archive/ArchiveCheck.h"

#include "archive/ProgressHook.h"
#include "platform/Failure.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <fstream>
#include <memory>
#include <set>
#include <string_view>
#include <vector>
#include <zip.h>
#include <zlib.h>

namespace vitrano::archive {
namespace {

// Both readers use this block size, and each block read is followed by a progress check.
constexpr std::size_t kReadBlock = 256 * 1024;

// zip_discard closes the read-only archive without writing anything back.
struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

// An entry ending ".ADT" in any ASCII case, with at least one character before the extension, is a
// table; only tables are compared with their declared size.
bool isTable(std::string_view name) {
    return name.size() > 4 && platform::equalsIgnoringAsciiCase(name.substr(name.size() - 4), ".ADT");
}

// zlib's crc32 continues a running CRC, so blocks fed in order from 0 give the CRC of the whole
// byte stream, as zip records it.
std::uint32_t crcOf(std::uint32_t crc, const char* bytes, std::size_t length) {
    return static_cast<std::uint32_t>(
        ::crc32(crc, reinterpret_cast<const Bytef*>(bytes), static_cast<uInt>(length)));
}

class ArchiveReader {
public:
    ArchiveReader(const std::string& path, const std::function<void()>& onProgress)
        : path_(path), progress_(onProgress) {}

    // Every entry must pass, and every name in nested must turn up among them, or the check fails.
    CheckedFile check(const DeclaredSize& declaredSize, const std::map<std::string, CheckedFile>& nested) {
        const CheckedFile whole = readWholeFile();
        int errorCode = 0;
        const std::unique_ptr<zip_t, ArchiveCloser> archive(
            zip_open(path_.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &errorCode));
        if (!archive) {
            zip_error_t error;
            zip_error_init_with_code(&error, errorCode);
            const std::string reason = zip_error_strerror(&error);
            zip_error_fini(&error);
            fail("it cannot be opened: " + reason);
        }
        std::set<std::string> seen;
        const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
        if (count <= 0)
            fail("it holds no entry");
        for (zip_int64_t index = 0; index < count; ++index) {
            const std::string name =
                checkEntry(archive.get(), static_cast<zip_uint64_t>(index), declaredSize, nested);
            seen.insert(name);
        }
        for (const auto& [name, file] : nested)
            if (!seen.contains(name))
                fail("the entry " + name + " is missing");
        return whole;
    }

private:
    [[noreturn]] void fail(const std::string& why) const {
        throw platform::Failure("The archive " + path_ + " failed its check: " + why);
    }
    [[noreturn]] void failEntry(const std::string& name, const std::string& why) const {
        fail("entry " + name + ": " + why);
    }

    // The archive file's own size and CRC, read as it lies on the disk.
    CheckedFile readWholeFile() {
        std::ifstream file(platform::fsPath(path_), std::ios::binary);
        if (!file)
            fail("it cannot be read");
        CheckedFile whole;
        std::vector<char> block(kReadBlock);
        // The last short read still counts through gcount. eof() then tells a clean end from a
        // read error.
        while (file) {
            file.read(block.data(), static_cast<std::streamsize>(block.size()));
            const auto got = static_cast<std::size_t>(file.gcount());
            whole.crc = crcOf(whole.crc, block.data(), got);
            whole.size += got;
            progressDue();
        }
        if (!file.eof())
            fail("it cannot be read");
        return whole;
    }

    std::string checkEntry(zip_t* archive, zip_uint64_t index, const DeclaredSize& declaredSize,
                           const std::map<std::string, CheckedFile>& nested) {
        zip_stat_t stat;
        if (zip_stat_index(archive, index, 0, &stat) != 0)
            fail("entry " + std::to_string(index) + " cannot be read: " + zip_strerror(archive));
        const std::string name = stat.name ? stat.name : "";
        const std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive, index, 0));
        if (!entry)
            failEntry(name, std::string("it cannot be opened: ") + zip_strerror(archive));
        std::uint32_t crc = 0;
        std::uint64_t size = 0;
        std::string header;
        std::vector<char> block(kReadBlock);
        // header gathers the first kTableHeaderBytes bytes across blocks for declaredSize, however
        // the blocks split them.
        for (;;) {
            const zip_int64_t got = zip_fread(entry.get(), block.data(), block.size());
            if (got < 0)
                failEntry(name, std::string("its data cannot be read: ") + zip_file_strerror(entry.get()));
            if (got == 0)
                break;
            const auto length = static_cast<std::size_t>(got);
            if (header.size() < kTableHeaderBytes)
                header.append(block.data(), std::min(length, kTableHeaderBytes - header.size()));
            crc = crcOf(crc, block.data(), length);
            size += length;
            progressDue();
        }
        if (size != stat.size)
            failEntry(name,
                      std::to_string(size) + " bytes read back, " + std::to_string(stat.size) + " written");
        if (crc != stat.crc)
            failEntry(name, "its bytes do not match their CRC");
        // Skipped when declaredSize is empty or yields no size for the header.
        if (isTable(name) && declaredSize)
            if (const std::optional<std::uint64_t> declared = declaredSize(header);
                declared && *declared != size)
                failEntry(name, "the table holds " + std::to_string(size) + " bytes, its header declares " +
                                    std::to_string(*declared));
        // A nested archive must have the very size and CRC its own check returned, so a swapped or
        // altered inner archive fails.
        if (const auto inner = nested.find(name); inner != nested.end())
            if (inner->second.size != size || inner->second.crc != crc)
                failEntry(name, "it is not the archive checked before");
        return name;
    }

    void progressDue() {
        progress_.reportWhenDue();
        progress_.rethrowIfThrown();
    }

    // Refers to the caller's string, which outlives the reader only because checkArchive uses the
    // reader within a single expression.
    const std::string& path_;
    ProgressHook progress_;
};

} // namespace

CheckedFile checkArchive(const std::string& path, const DeclaredSize& declaredSize,
                         const std::map<std::string, CheckedFile>& nested,
                         const std::function<void()>& onProgress) {
    return ArchiveReader(path, onProgress).check(declaredSize, nested);
}

} // namespace vitrano::archive
