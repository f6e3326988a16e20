#pragma once

#include "archive/DeclaredSize.h"
#include "store/tools/AdtWriter.h"

#include <cstdint>
#include <string>

// The table the point of sale appends its sales to in the table copy tests, written by the test and
// by the writer program alike. Records of an odd length, so that a copy cut between them shows.
namespace vitrano::testing {

inline AdtWriter salesTable() {
    return AdtWriter({{"Numero", store::AdtType::Integer}, {"Descricao", store::AdtType::Character, 995}});
}

// Sale number n's record: its number and a text that differs from every other sale's.
inline std::string saleRecord(std::uint32_t number) {
    const AdtWriter table = salesTable();
    const std::string text = "Venda " + std::to_string(number) + " " + std::string(number % 900, '*');
    return table.bytes({{{std::to_string(number), text}}}).substr(table.dataOffset());
}

inline std::string littleEndian32(std::uint32_t value) {
    std::string bytes(4, '\0');
    for (std::size_t i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// A table of the first records sales, its header counting counted of them.
inline std::string salesTableBytes(std::uint32_t records, std::uint32_t counted) {
    std::string bytes = salesTable().bytes({});
    bytes.replace(archive::kTableRecordCountAt, 4, littleEndian32(counted));
    for (std::uint32_t number = 0; number < records; ++number)
        bytes += saleRecord(number);
    return bytes;
}

} // namespace vitrano::testing
