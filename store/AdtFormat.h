#pragma once

#include "platform/DateTime.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The engine's table file format (.ADT), read from bytes already in memory: the header, the
// column descriptors, the record header and the field values. Every check the file reader and
// writer rely on lives here, so that it can be exercised on arbitrary bytes. Failures are
// platform::Failure naming the file and carrying the engine's error number users search for.
namespace vitrano::store {

enum class AdtType : std::uint16_t {
    Date = 3,
    Character = 4,
    Double = 10,
    Integer = 11,
    Short = 12,
    Time = 13,
    Timestamp = 14,
    AutoIncrement = 15,
    CiCharacter = 20,
};

struct AdtHeader {
    static constexpr std::size_t length = 400;
    static constexpr std::size_t descriptorLength = 200;
    static constexpr std::size_t recordHeaderLength = 5;

    std::uint32_t recordCount = 0; // deleted records included
    std::uint32_t dataOffset = 0;
    std::uint32_t recordLength = 0;
    std::uint16_t columnCount = 0;

    std::uint64_t recordOffset(std::uint32_t record) const {
        return dataOffset + static_cast<std::uint64_t>(record) * recordLength;
    }
};

struct AdtColumn {
    std::string name; // UTF-8
    std::uint16_t type = 0;
    std::uint16_t offset = 0; // inside the record, record header included
    std::uint16_t length = 0;

    bool is(AdtType t) const { return type == static_cast<std::uint16_t>(t); }
    bool isDate() const { return is(AdtType::Date) && length == 4; }
    bool isCharacter() const { return is(AdtType::Character) || is(AdtType::CiCharacter); }
};

// The first AdtHeader::length bytes of a file of fileSize bytes: signature and sizes checked,
// the descriptors and the records inside the file.
AdtHeader parseAdtHeader(std::string_view bytes, std::uint64_t fileSize, const std::string& fileName);

// The file size a table's header declares (data offset + record count x record length), from the
// file's first bytes; none when they are too few to hold it or lack the signature. Unlike
// parseAdtHeader it checks nothing else: the archives compare it with the size of a copy.
std::optional<std::uint64_t> adtDeclaredFileSize(std::string_view header);

// The header.columnCount descriptors that follow the header; every field inside the record.
std::vector<AdtColumn> parseAdtColumns(const AdtHeader& header, std::string_view descriptors,
                                       const std::string& fileName);

// Whether a record (of header.recordLength bytes) is active; a first byte that is neither the
// active nor the deleted mark means a damaged table. record is counted from 0.
bool isActiveAdtRecord(std::string_view record, std::uint32_t recordNumber, const std::string& fileName);

// The record header of a record that nothing else is changing: active, no pending state.
bool hasPlainAdtRecordHeader(std::string_view record);

// A date column's value; the empty date for NULL.
platform::Date adtDate(std::string_view record, const AdtColumn& column);
// The stored bytes of a date.
std::string adtDateBytes(platform::Date date);
// A character column's value: cut at the first NUL, trailing blanks removed, Windows-1252 decoded.
std::string adtText(std::string_view record, const AdtColumn& column);
// Any column's value as text (dates "dd/MM/yyyy"); the empty text for NULL. Types without a
// text form show as "?".
std::string adtValueText(std::string_view record, const AdtColumn& column);

std::string adtTypeName(std::uint16_t type);

} // namespace vitrano::store
