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

// A table file of the engine's format, opened shared with the programs that use it at the same
// time. The header is checked on opening; records are read afresh on every call. The only change
// it makes is one date in place, under its own lock on the record. Failures are
// platform::Failure with a message naming the file and the reason.
class AdtTable {
public:
    using Access = platform::SharedFile::Access;

    AdtTable(std::string path, Access access);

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
    // locks the record, reads it again, writes the four bytes at once, waits for the disk, unlocks.
    // Refuses (nothing written) when the lock is held elsewhere, the record is deleted or has a
    // pending change, the column is not a date, or the table's index file uses the column.
    // Returns the record as it now stands.
    std::string writeDate(std::uint32_t record, std::string_view columnName, platform::Date date);

private:
    void refuseIndexedColumn(const AdtColumn& column) const;

    platform::SharedFile file_;
    AdtHeader header_;
    std::vector<AdtColumn> columns_;
};

} // namespace vitrano::store
