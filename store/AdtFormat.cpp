/*
 * Decodes the table file's binary layout from bytes already in memory: little-endian integers at
 * fixed header offsets, fixed-size column descriptors, the record's first byte as its active or
 * deleted mark, and field values chosen by column type. The checks are ordered so each later read
 * stays in bounds: parseAdtHeader checks the sizes against the file size, parseAdtColumns then
 * checks every column against the record length it returned, and the value readers read each
 * column at its offset inside a record of that length. Nothing is shared between calls, and every
 * refusal is a platform::Failure naming the file.
 */
#include "store/AdtFormat.h"

#include "platform/Failure.h"
#include "platform/Text.h"

#include <algorithm>
#include <bit>
#include <cstdio>

namespace vitrano::store {
namespace {

// The 16 bytes include the trailing NUL, so a file must match it exactly through that byte.
constexpr std::string_view kSignature("Advantage Table\0", 16);
// Byte offsets inside the header where the little-endian sizes are read; kSizesEnd is the length
// needed to read the last of the three 4-byte sizes.
constexpr std::size_t kRecordCountAt = 24;
constexpr std::size_t kDataOffsetAt = 32;
constexpr std::size_t kRecordLengthAt = 36;
constexpr std::size_t kSizesEnd = 40;
constexpr std::size_t kColumnCountAt = 358;
// Values of a record's first byte; any other value makes isActiveAdtRecord refuse the table.
constexpr unsigned char kActive = 0x04;
constexpr unsigned char kDeleted = 0x05;

// Assembles sizeof(Integer) bytes, lowest first, in the unsigned type and then casts, so bytes FF
// FF read as std::int16_t give -1 and bytes 01 02 give 513. There is no bounds check: callers must
// leave at + sizeof(Integer) inside bytes.
template <typename Integer> Integer little(std::string_view bytes, std::size_t at) {
    std::make_unsigned_t<Integer> value = 0;
    for (std::size_t i = 0; i < sizeof(Integer); ++i)
        value |= static_cast<std::make_unsigned_t<Integer>>(static_cast<unsigned char>(bytes[at + i]))
                 << (8 * i);
    return static_cast<Integer>(value);
}

// The sizes at the front of a header: none when the bytes lack the signature or end before them.
std::optional<AdtHeader> headerSizes(std::string_view bytes) {
    if (bytes.size() < kSizesEnd || !bytes.starts_with(kSignature))
        return std::nullopt;
    AdtHeader header;
    header.recordCount = little<std::uint32_t>(bytes, kRecordCountAt);
    header.dataOffset = little<std::uint32_t>(bytes, kDataOffsetAt);
    header.recordLength = little<std::uint32_t>(bytes, kRecordLengthAt);
    return header;
}

[[noreturn]] void damaged(const std::string& fileName, const std::string& reason) {
    throw platform::Failure("Error 7016: the table file '" + fileName + "' is damaged: " + reason);
}

// Two lowercase digits per byte; the 4-char buffer holds the two digits and snprintf's NUL.
std::string hex(std::string_view bytes) {
    std::string out;
    char digits[4];
    for (char c : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(c));
        out += digits;
    }
    return out;
}

// Column offset and length were checked against recordLength by parseAdtColumns, so a full record
// always contains the field.
std::string_view field(std::string_view record, const AdtColumn& column) {
    return record.substr(column.offset, column.length);
}

// Also true for an empty field.
bool allZero(std::string_view bytes) {
    return bytes.find_first_not_of('\0') == std::string_view::npos;
}

} // namespace

AdtHeader parseAdtHeader(std::string_view bytes, std::uint64_t fileSize, const std::string& fileName) {
    const std::optional<AdtHeader> sizes =
        bytes.size() < AdtHeader::length ? std::nullopt : headerSizes(bytes);
    if (!sizes)
        throw platform::Failure("Error 7016: '" + fileName + "' is not a table file of this format (no \"" +
                                std::string(kSignature.substr(0, 15)) + "\" header)");
    AdtHeader header = *sizes;
    header.columnCount = little<std::uint16_t>(bytes, kColumnCountAt);

    // Computed in 64 bits. With 3 columns the descriptors end at 400 + 3 × 200 = 1000, so the data
    // offset must lie between 1000 and the file size.
    const std::uint64_t descriptorsEnd =
        AdtHeader::length + std::uint64_t{header.columnCount} * AdtHeader::descriptorLength;
    if (header.columnCount == 0 || header.dataOffset < descriptorsEnd || header.dataOffset > fileSize)
        damaged(fileName, std::to_string(header.columnCount) + " column descriptors do not fit before " +
                              "the first record at offset " + std::to_string(header.dataOffset) +
                              " in a file of " + std::to_string(fileSize) + " bytes");
    // The 5-byte record header must leave at least one byte for fields, so the record length must
    // be at least 6.
    if (header.recordLength <= AdtHeader::recordHeaderLength)
        damaged(fileName, "its record length " + std::to_string(header.recordLength) +
                              " leaves no room for fields after the record header");
    // The file must be exactly as long as the records it declares: a data offset of 1000 and 2
    // records of 100 bytes require a 1200-byte file, and a file that is longer or shorter is
    // refused.
    const std::uint64_t expectedSize = header.recordOffset(header.recordCount);
    if (expectedSize != fileSize)
        throw platform::Failure("Error 7124: the table file '" + fileName +
                                "' has an incorrect record count: " + std::to_string(header.recordCount) +
                                " records of " + std::to_string(header.recordLength) + " bytes from offset " +
                                std::to_string(header.dataOffset) + " make " + std::to_string(expectedSize) +
                                " bytes, the file has " + std::to_string(fileSize));
    return header;
}

// Needs only the first kSizesEnd bytes, unlike parseAdtHeader, which needs the whole header.
std::optional<std::uint64_t> adtDeclaredFileSize(std::string_view header) {
    const std::optional<AdtHeader> sizes = headerSizes(header);
    if (!sizes)
        return std::nullopt;
    return sizes->recordOffset(sizes->recordCount);
}

std::vector<AdtColumn> parseAdtColumns(const AdtHeader& header, std::string_view descriptors,
                                       const std::string& fileName) {
    if (descriptors.size() < std::size_t{header.columnCount} * AdtHeader::descriptorLength)
        damaged(fileName, "the column descriptors are cut short");
    std::vector<AdtColumn> columns;
    columns.reserve(header.columnCount);
    for (std::size_t i = 0; i < header.columnCount; ++i) {
        // Each descriptor starts 200 bytes after the previous one; the size check above keeps its
        // reads at bytes 129 to 136 inside the descriptors.
        const std::string_view descriptor = descriptors.substr(i * AdtHeader::descriptorLength);
        // The name ends at its first NUL or after 128 bytes, whichever comes first.
        const std::string_view name = descriptor.substr(0, std::min(descriptor.find('\0'), std::size_t{128}));
        // Fields go in declaration order: the type from byte 129, the offset from 131 and the
        // length from 135.
        AdtColumn column{platform::utf8FromWindows1252(name), little<std::uint16_t>(descriptor, 129),
                         little<std::uint16_t>(descriptor, 131), little<std::uint16_t>(descriptor, 135)};
        if (column.name.empty())
            damaged(fileName, "column " + std::to_string(i + 1) + " has no name");
        // A field may not overlap the record header, nor run past the record: an offset of 90 with
        // a length of 20 in a 100-byte record ends at 110 and is refused.
        if (column.offset < AdtHeader::recordHeaderLength ||
            std::uint32_t{column.offset} + column.length > header.recordLength)
            damaged(fileName, "column '" + column.name + "' (offset " + std::to_string(column.offset) +
                                  ", length " + std::to_string(column.length) +
                                  ") does not fit in a record of " + std::to_string(header.recordLength) +
                                  " bytes");
        columns.push_back(std::move(column));
    }
    return columns;
}

bool isActiveAdtRecord(std::string_view record, std::uint32_t recordNumber, const std::string& fileName) {
    const auto mark = static_cast<unsigned char>(record.at(0));
    if (mark == kActive)
        return true;
    if (mark == kDeleted)
        return false;
    // The record is reported counted from 1, while recordNumber counts from 0.
    throw platform::Failure("Error 7047: the table file '" + fileName + "' is damaged: record " +
                            std::to_string(recordNumber + 1) +
                            " has invalid bits set in its deleted byte (0x" + hex(record.substr(0, 1)) + ")");
}

bool hasPlainAdtRecordHeader(std::string_view record) {
    // Only the active mark followed by four zero bytes passes; any other byte in the record header
    // refuses.
    return record.size() >= AdtHeader::recordHeaderLength &&
           record.substr(0, AdtHeader::recordHeaderLength) == std::string_view("\x04\0\0\0\0", 5);
}

platform::Date adtDate(std::string_view record, const AdtColumn& column) {
    // The first four bytes of the field as a signed little-endian Julian day number.
    return platform::Date::fromJulianDay(little<std::int32_t>(record, column.offset));
}

// The inverse of adtDate's read: day 2440588 (0x00253D8C) becomes the bytes 8C 3D 25 00.
std::string adtDateBytes(platform::Date date) {
    const auto value = static_cast<std::uint32_t>(date.julianDay());
    std::string bytes(4, '\0');
    for (std::size_t i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

std::string adtText(std::string_view record, const AdtColumn& column) {
    std::string_view text = field(record, column);
    // Cut at the first NUL, then trailing blanks trimmed. "ABC  \0xy" gives "ABC", and a field of
    // only blanks gives the empty text.
    text = text.substr(0, text.find('\0'));
    const std::size_t last = text.find_last_not_of(' ');
    return platform::utf8FromWindows1252(text.substr(0, last == std::string_view::npos ? 0 : last + 1));
}

std::string adtValueText(std::string_view record, const AdtColumn& column) {
    const std::string_view bytes = field(record, column);
    // Non-4-byte dates and integer types of other widths fall through to the all-zero test, and so
    // show as "" or "?".
    if (column.isCharacter())
        return adtText(record, column);
    if (column.isDate())
        return adtDate(record, column).text();
    if ((column.is(AdtType::Integer) || column.is(AdtType::AutoIncrement)) && column.length == 4) {
        const auto value = little<std::int32_t>(bytes, 0);
        // INT32_MIN is NULL only for Integer columns; an AutoIncrement column shows it as a
        // number.
        return column.is(AdtType::Integer) && value == INT32_MIN ? std::string() : std::to_string(value);
    }
    if (column.is(AdtType::Short) && column.length == 2) {
        const auto value = little<std::int16_t>(bytes, 0);
        return value == INT16_MIN ? std::string() : std::to_string(value);
    }
    if (column.is(AdtType::Double) && column.length == 8) {
        // This fixed 8-byte pattern is shown as the empty text rather than decoded as a number.
        if (bytes == std::string_view("\x20\0\0\0\0\0\0\x80", 8))
            return {};
        char text[64];
        // The 64 little-endian bits are taken as an IEEE double, printed with up to 15 significant
        // digits.
        std::snprintf(text, sizeof text, "%.15g", std::bit_cast<double>(little<std::uint64_t>(bytes, 0)));
        return text;
    }
    if (allZero(bytes))
        return {};
    return "?";
}

std::string adtTypeName(std::uint16_t type) {
    switch (static_cast<AdtType>(type)) {
    case AdtType::Date:
        return "date";
    case AdtType::Character:
        return "character";
    case AdtType::Double:
        return "double";
    case AdtType::Integer:
        return "integer";
    case AdtType::Short:
        return "short";
    case AdtType::Time:
        return "time";
    case AdtType::Timestamp:
        return "timestamp";
    case AdtType::AutoIncrement:
        return "autoinc";
    case AdtType::CiCharacter:
        return "cicharacter";
    }
    // A type with no name shows its number, so type 7 gives "type7".
    return "type" + std::to_string(type);
}

} // namespace vitrano::store
