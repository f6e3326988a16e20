/*
 * Parses a final archive's file name into its calendar date and company part, and rejects any name
 * not of exactly that form or with a date the calendar lacks.
 */
#include "archive/DatedArchiveName.h"

#include <algorithm>
#include <cctype>

namespace vitrano::archive {
namespace {

constexpr std::string_view kPrefix = "BACKUP_Vitrano_";
constexpr std::string_view kSuffix = ".zip";
constexpr std::size_t kDateDigits = 8; // ddMMyyyy

// Called only on text already checked to be decimal digits, two or four of them, which always fit
// an int.
int digits(std::string_view text) {
    int value = 0;
    for (char c : text)
        value = value * 10 + (c - '0');
    return value;
}

} // namespace

std::optional<DatedArchiveName> parseDatedArchiveName(std::string_view name) {
    // The prefix, eight date digits and the underscore after them: 15 + 8 + 1 = 24 characters
    // before the company part.
    const std::size_t head = kPrefix.size() + kDateDigits + 1;
    if (name.size() < head + kSuffix.size() || !name.starts_with(kPrefix) || !name.ends_with(kSuffix) ||
        name[head - 1] != '_')
        return std::nullopt;
    const std::string_view date = name.substr(kPrefix.size(), kDateDigits);
    if (!std::all_of(date.begin(), date.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    const int day = digits(date.substr(0, 2)), month = digits(date.substr(2, 2)),
              year = digits(date.substr(4));
    if (day < 1 || day > 31 || month < 1 || month > 12 || year < 1)
        return std::nullopt;
    const platform::Date parsed = platform::Date::fromYmd(year, month, day);
    if (parsed.day() != day) // 31/04 and the like
        return std::nullopt;
    // The company is whatever lies between that underscore and ".zip"; a 28-character name passes
    // with an empty company.
    return DatedArchiveName{parsed, std::string(name.substr(head, name.size() - head - kSuffix.size()))};
}

} // namespace vitrano::archive
