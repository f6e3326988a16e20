#pragma once

#include "platform/DateTime.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "store/AdtFormat.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Writes table files of the engine's format, laid out as the engine lays them out: a 400-byte
// header, one 200-byte descriptor per column, then fixed-length records of a 5-byte record header
// and the fields one after the other. Used by tests and by the make-store-table tool.
namespace vitrano::testing {

struct AdtWriterColumn {
    std::string name;
    store::AdtType type;
    std::uint16_t length = 0; // character columns; the other types have their fixed length
};

struct AdtWriterRow {
    // One value per column, as text: UTF-8 for character columns (stored Windows-1252, padded with
    // blanks), "dd/MM/yyyy" for dates, decimal for numbers; the empty text stores NULL.
    std::vector<std::string> values;
    bool deleted = false;
};

// "dd/MM/yyyy" as a date; the empty date for the empty text; none when the text is no such date.
inline std::optional<platform::Date> parseDateText(std::string_view text) {
    if (text.empty())
        return platform::Date();
    return platform::Date::fromText(text);
}

class AdtWriter {
public:
    explicit AdtWriter(std::vector<AdtWriterColumn> columns) : columns_(std::move(columns)) {
        std::uint32_t offset = store::AdtHeader::recordHeaderLength;
        for (AdtWriterColumn& column : columns_) {
            column.length = fixedLength(column);
            offsets_.push_back(static_cast<std::uint16_t>(offset));
            offset += column.length;
        }
        recordLength_ = offset;
    }

    std::uint32_t recordLength() const { return recordLength_; }
    std::uint32_t dataOffset() const {
        return static_cast<std::uint32_t>(store::AdtHeader::length +
                                          columns_.size() * store::AdtHeader::descriptorLength);
    }
    // The offset of a column's field inside the file's record (counted from 0).
    std::uint64_t fieldOffset(std::size_t record, std::size_t column) const {
        return dataOffset() + std::uint64_t{recordLength_} * record + offsets_.at(column);
    }

    std::string bytes(const std::vector<AdtWriterRow>& rows) const {
        std::string out(dataOffset(), '\0');
        std::memcpy(out.data(), "Advantage Table", 15);
        put32(out, 24, static_cast<std::uint32_t>(rows.size()));
        put32(out, 32, dataOffset());
        put32(out, 36, recordLength_);
        put16(out, 358, static_cast<std::uint16_t>(columns_.size()));
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            const std::size_t at = store::AdtHeader::length + i * store::AdtHeader::descriptorLength;
            const std::string name = windows1252(columns_[i].name).substr(0, 128);
            std::memcpy(out.data() + at, name.data(), name.size());
            put16(out, at + 129, static_cast<std::uint16_t>(columns_[i].type));
            put16(out, at + 131, offsets_[i]);
            put16(out, at + 135, columns_[i].length);
        }
        for (const AdtWriterRow& row : rows)
            out += record(row);
        return out;
    }

    void write(const std::filesystem::path& path, const std::vector<AdtWriterRow>& rows) const {
        writeFile(path, bytes(rows));
    }

    // An index file naming the columns its tags use, as the engine's index files name them
    // (upper case, in the tag's expression).
    static void writeIndex(const std::filesystem::path& path, const std::vector<std::string>& columns) {
        std::string bytes(512, '\0');
        for (const std::string& column : columns)
            bytes += platform::asciiUpper(column) + std::string(1, '\0');
        writeFile(path, bytes);
    }

    static void writeFile(const std::filesystem::path& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush())
            throw std::runtime_error("cannot write " + platform::utf8Path(path));
    }

    // UTF-8 to Windows-1252; characters it cannot hold become '?'.
    static std::string windows1252(std::string_view utf8) {
        std::string out;
        for (std::size_t i = 0; i < utf8.size();) {
            std::size_t length = 1;
            while (i + length < utf8.size() && (static_cast<unsigned char>(utf8[i + length]) & 0xC0) == 0x80)
                ++length;
            out += windows1252Byte(utf8.substr(i, length));
            i += length;
        }
        return out;
    }

private:
    static char windows1252Byte(std::string_view character) {
        if (character.size() == 1)
            return character[0];
        for (int byte = 0x80; byte <= 0xFF; ++byte)
            if (platform::utf8FromWindows1252(std::string(1, static_cast<char>(byte))) == character)
                return static_cast<char>(byte);
        return '?';
    }

    static std::uint16_t fixedLength(const AdtWriterColumn& column) {
        using store::AdtType;
        switch (column.type) {
        case AdtType::Date:
        case AdtType::Integer:
        case AdtType::Time:
        case AdtType::AutoIncrement:
            return 4;
        case AdtType::Short:
            return 2;
        case AdtType::Double:
        case AdtType::Timestamp:
            return 8;
        case AdtType::Character:
        case AdtType::CiCharacter:
            return column.length;
        }
        return column.length;
    }

    std::string record(const AdtWriterRow& row) const {
        std::string out(recordLength_, '\0');
        out[0] = row.deleted ? '\x05' : '\x04';
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            const std::string value = i < row.values.size() ? row.values[i] : std::string();
            const std::string field = encode(columns_[i], value);
            std::memcpy(out.data() + offsets_[i], field.data(), field.size());
        }
        return out;
    }

    static std::string encode(const AdtWriterColumn& column, const std::string& value) {
        using store::AdtType;
        std::string field(column.length, '\0');
        switch (column.type) {
        case AdtType::Character:
        case AdtType::CiCharacter: {
            if (value.empty())
                return field; // NULL
            const std::string text = windows1252(value).substr(0, column.length);
            return text + std::string(column.length - text.size(), ' ');
        }
        case AdtType::Date: {
            const std::optional<platform::Date> date = parseDateText(value);
            if (!date)
                throw std::invalid_argument("not a dd/MM/yyyy date: " + value);
            return store::adtDateBytes(*date);
        }
        case AdtType::Integer:
        case AdtType::AutoIncrement:
            put32(field, 0, value.empty() ? 0x80000000u : static_cast<std::uint32_t>(std::stol(value)));
            return field;
        case AdtType::Short:
            put16(field, 0, value.empty() ? 0x8000u : static_cast<std::uint16_t>(std::stoi(value)));
            return field;
        default:
            return field;
        }
    }

    static void put16(std::string& out, std::size_t at, std::uint32_t value) {
        out[at] = static_cast<char>(value & 0xFF);
        out[at + 1] = static_cast<char>((value >> 8) & 0xFF);
    }
    static void put32(std::string& out, std::size_t at, std::uint32_t value) {
        put16(out, at, value & 0xFFFF);
        put16(out, at + 2, value >> 16);
    }

    std::vector<AdtWriterColumn> columns_;
    std::vector<std::uint16_t> offsets_;
    std::uint32_t recordLength_ = 0;
};

// The store table's usual columns, the three the agent reads among them.
inline AdtWriter storeTableWriter() {
    using store::AdtType;
    return AdtWriter({{"CodLoja", AdtType::AutoIncrement},
                      {"RazaoSocial", AdtType::CiCharacter, 60},
                      {"NomeFantasia", AdtType::CiCharacter, 40},
                      {"CNPJ", AdtType::Character, 18},
                      {"DataBackup", AdtType::Date},
                      {"Cidade", AdtType::Character, 40}});
}

} // namespace vitrano::testing
