/*
 * A table file opened read-only and shared, whose header and column descriptors are parsed once in
 * the constructor while records are read from disk on each call. writeDate is the only path that
 * writes. It first checks the column, the record number and the table's index file, and only then
 * opens a second, read-write handle. Under a one-byte lock far past the data, it reads the record
 * again, checks its record header and writes the four date bytes; it flushes to disk only after
 * the lock is released. indexFileOf and containsWord let it refuse a column that the index file
 * names.
 */
#include "store/AdtTable.h"

#include "platform/Failure.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace vitrano::store {
namespace {

// Digits, ASCII letters, underscore and every byte from 0x80 up count as word bytes, so a
// Windows-1252 letter next to the name keeps it from being a whole word.
bool isIdentifierByte(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// Whether the bytes hold the name as a whole word, without regard to ASCII case.
bool containsWord(const std::string& bytes, const std::string& name) {
    // Both sides are upper-cased, so "databackup" in "(DataBackup)" matches, while "DATABACKUP2"
    // does not, because '2' is a word byte.
    const std::string haystack = platform::asciiUpper(bytes);
    const std::string needle = platform::asciiUpper(name);
    // Restarting at at + 1 also finds overlapping occurrences, so a rejected match cannot hide a
    // later whole-word one.
    for (std::size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + 1)) {
        const std::size_t end = at + needle.size();
        if ((at == 0 || !isIdentifierByte(haystack[at - 1])) &&
            (end == haystack.size() || !isIdentifierByte(haystack[end])))
            return true;
    }
    return false;
}

// The index file beside the table: same name with the extension .adi in any case.
std::optional<std::filesystem::path> indexFileOf(const std::string& tablePath) {
    namespace fs = std::filesystem;
    const fs::path table = platform::fsPath(tablePath);
    // The stem keeps its own case, and the whole name is upper-cased, so "CADLOJAS.ADI" and
    // "CadLojas.adi" both match a table named CadLojas.adt.
    const std::string wanted = platform::asciiUpper(platform::utf8Path(table.stem()) + ".adi");
    std::error_code error;
    // A bare file name is looked for in the current folder.
    const fs::path folder = table.has_parent_path() ? table.parent_path() : fs::path(".");
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
        if (platform::asciiUpper(platform::utf8Path(entry.path().filename())) == wanted)
            return entry.path();
    // Checked after the loop: a folder that cannot be listed raises a failure instead of counting
    // as "no index file".
    if (error)
        throw platform::Failure("Error 7008: the folder of '" + tablePath +
                                "' cannot be listed: " + error.message());
    return std::nullopt;
}

} // namespace

AdtTable::AdtTable(std::string path) : file_(std::move(path), platform::SharedFile::Access::ReadOnly) {
    const std::uint64_t size = file_.size();
    // At most the header's length is read; a shorter file hands over fewer bytes, which
    // parseAdtHeader refuses as not a table file.
    header_ =
        parseAdtHeader(file_.read(0, std::min<std::uint64_t>(size, AdtHeader::length)), size, file_.path());
    // Must follow the header parse, since the descriptor count and the record length used to check
    // them come from header_.
    columns_ = parseAdtColumns(
        header_,
        file_.read(AdtHeader::length, std::size_t{header_.columnCount} * AdtHeader::descriptorLength),
        file_.path());
}

const AdtColumn& AdtTable::column(std::string_view name) const {
    // On duplicate names differing only in ASCII case, the first one in descriptor order wins.
    for (const AdtColumn& column : columns_)
        if (platform::equalsIgnoringAsciiCase(column.name, name))
            return column;
    throw platform::Failure("Field '" + std::string(name) + "' not found");
}

const AdtColumn& AdtTable::dateColumn(std::string_view name) const {
    const AdtColumn& column = this->column(name);
    if (!column.isDate())
        throw platform::Failure("Field '" + column.name + "' is not a date (" + adtTypeName(column.type) +
                                ", " + std::to_string(column.length) + " bytes) in '" + path() + "'");
    return column;
}

std::string AdtTable::readRecord(std::uint32_t record) const {
    // There is no check against recordCount here; callers keep record below header().recordCount.
    return file_.read(header_.recordOffset(record), header_.recordLength);
}

std::optional<std::uint32_t> AdtTable::firstActiveRecord(std::string* bytes) const {
    // Records are read one by one from disk: with record 0 deleted and record 1 active it returns
    // 1. A damaged mark throws mid-scan, and *bytes is left untouched when no record is active.
    for (std::uint32_t record = 0; record < header_.recordCount; ++record) {
        std::string data = readRecord(record);
        if (isActiveAdtRecord(data, record, path())) {
            if (bytes)
                *bytes = std::move(data);
            return record;
        }
    }
    return std::nullopt;
}

std::string AdtTable::writeDate(std::uint32_t record, std::string_view columnName, platform::Date date) {
    // The column, the record range and the index file are all checked before the write handle is
    // opened, so each of these refusals leaves the file untouched.
    const AdtColumn& column = dateColumn(columnName);
    const std::string where = "record " + std::to_string(record + 1) + " of '" + path() + "'";
    if (record >= header_.recordCount)
        throw platform::Failure("Error 5035: " + where + " does not exist");
    refuseIndexedColumn(column);

    const std::uint64_t offset = header_.recordOffset(record);
    // A separate handle opened just for this write; file_ stays read-only.
    platform::SharedFile writer(path(), platform::SharedFile::Access::ReadWrite);
    const std::string bytes = adtDateBytes(date);
    std::string current;
    {
        // The lock covers one byte at writerLockOffset, not the record itself, and is released
        // when this block ends.
        const platform::SharedFileLock lock(writer, writerLockOffset(record), 1);
        if (!lock.held())
            throw platform::Failure("Error 5035: " + where +
                                    " is locked by another program; it was not changed");
        // Read again under the lock, so the check sees the record as it is now and not as it was
        // when the table was opened.
        current = writer.read(offset, header_.recordLength);
        if (!hasPlainAdtRecordHeader(current))
            throw platform::Failure("Error 5035: " + where +
                                    " is deleted or has a change pending in another program; it was not "
                                    "changed");
        // A single write of the four bytes at the record's offset plus the column's offset, so no
        // other byte of the file changes.
        writer.write(offset + column.offset, bytes);
    }
    // After the unlock: the disk's wait holds up no other writer.
    writer.sync();
    // The bytes read under the lock, with the new date patched in.
    return current.replace(column.offset, bytes.size(), bytes);
}

void AdtTable::refuseIndexedColumn(const AdtColumn& column) const {
    const std::optional<std::filesystem::path> index = indexFileOf(path());
    if (!index)
        return;
    std::ifstream in(*index, std::ios::binary);
    if (!in)
        throw platform::Failure("Error 7008: the index file '" + platform::utf8Path(*index) +
                                "' cannot be read; '" + path() + "' was not changed");
    // The whole index file is read into memory and searched as raw bytes.
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The name is converted back to single-byte text to match the index file's bytes. Any
    // whole-word occurrence in the file refuses, wherever it appears.
    if (containsWord(bytes, platform::latin1FromUtf8(column.name)))
        throw platform::Failure("The index file '" + platform::utf8Path(*index) + "' uses the column '" +
                                column.name + "': changing it in place would leave the index stale; '" +
                                path() + "' was not changed");
}

} // namespace vitrano::store
