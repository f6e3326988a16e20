#pragma once

#include "platform/DateTime.h"
#include "platform/SharedFile.h"
#include "store/AdtFormat.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vitrano::store {

// A table file of the engine's format, opened read-only and shared with the programs that use it at
// the same time. The header is checked on opening; records are read afresh on every call. The only
// change it makes is one date in place, through a handle opened for that write alone. Failures are
// platform::Failure with a message naming the file and the reason.
class AdtTable {
public:
    explicit AdtTable(std::string path);

    // The byte this program's writers lock while they change a record. It lies far beyond any
    // table's data: on Windows byte-range locks are mandatory, and a lock on the record's own bytes
    // would fail the engine's reads of it meanwhile.
    static std::uint64_t writerLockOffset(std::uint32_t record) { return kWriterLockBase + record; }

    const std::string& path() const { return file_.path(); }
    const AdtHeader& header() const { return header_; }
    const std::vector<AdtColumn>& columns() const { return columns_; }
    // The column of that name, without regard to case; "Field 'name' not found" otherwise.
    const AdtColumn& column(std::string_view name) const;
    // The same, refused unless it is a 4-byte date column.
    const AdtColumn& dateColumn(std::string_view name) const;

    std::string readRecord(std::uint32_t record) const;
    // The first record in file order that is not deleted, with its bytes; none in an empty table.
    std::optional<std::uint32_t> firstActiveRecord(std::string* bytes = nullptr) const;

    // Stores the date in the date column of an active record, changing no other byte of the file:
    // takes the writers' lock of the record, reads it again, writes the four bytes at once, unlocks,
    // then waits for the disk. Refuses (nothing written) when the file cannot be written, the lock
    // is held elsewhere, the record is deleted or has a
    // pending change, the column is not a date, or the table's index file uses the column.
    // Returns the record as it now stands.
    std::string writeDate(std::uint32_t record, std::string_view columnName, platform::Date date);

private:
    static constexpr std::uint64_t kWriterLockBase = std::uint64_t{1} << 62;

    void refuseIndexedColumn(const AdtColumn& column) const;

    platform::SharedFile file_;
    AdtHeader header_;
    std::vector<AdtColumn> columns_;
};

} // namespace vitrano::store
