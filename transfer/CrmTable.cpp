/*
 * Reads one CRM table through a shared CrmConnection, one row at a time, much like a dataset.
 * open() runs "SELECT * FROM" the table and fetches the first row. locate() then moves forward
 * from the current row to the first matching one, and fieldText/fieldInteger read values from
 * whichever row is current. Columns are found by name, ignoring ASCII case. Only text (Char,
 * Varchar) and integer columns can be compared or read; any other type, a missing column or a
 * closed table raises platform::Failure with the table's name.
 */
#include "transfer/CrmTable.h"

#include "platform/Failure.h"
#include "platform/Text.h"

#include <charconv>
#include <limits>
#include <optional>

namespace vitrano::transfer {
namespace {

using transfer::FirebirdType;
using transfer::FirebirdValue;

bool isText(FirebirdType type) {
    // Columns of any other comparable type are read through value.integer.
    return type == FirebirdType::Char || type == FirebirdType::Varchar;
}

// The whole text as a decimal integer, or nothing.
template <typename Integer> std::optional<Integer> parseInteger(const std::string& text) {
    Integer value{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // The whole string must be a number: "12a" stops early and " 12" or "+12" fail to parse, so
    // all three give nothing, while "-7" gives -7.
    if (text.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

} // namespace

CrmTable::CrmTable(std::string name, CrmConnection& connection)
    : name_(std::move(name)), connection_(connection) {}

void CrmTable::open() {
    // An open table keeps its cursor; rows are read again only after the table is closed.
    if (cursor_)
        return;
    auto cursor = connection_.execute("SELECT * FROM " + tableName_, name_);
    // The first row is fetched before the cursor is stored, so values read the first row right
    // away, and a failing fetch leaves the table closed.
    cursor->fetch();
    cursor_ = std::move(cursor);
}

bool CrmTable::locate(std::string_view column, const std::string& key) {
    const std::size_t index = columnIndex(column);
    // Text columns compare exact strings, so "0123" does not match "123". Integer columns need a
    // key that parses as a whole integer, or notAnInteger throws.
    if (isText(comparableType(index, column)))
        return scan(index, [&](const FirebirdValue& value) { return value.text == key; });
    const std::optional<std::int64_t> number = parseInteger<std::int64_t>(key);
    if (!number)
        notAnInteger(key);
    return scan(index, [&](const FirebirdValue& value) { return value.integer == *number; });
}

bool CrmTable::locate(std::string_view column, std::int64_t key) {
    const std::size_t index = columnIndex(column);
    if (isText(comparableType(index, column))) {
        // The integer key is compared as its decimal text, so 42 matches "42" but not "042".
        const std::string text = std::to_string(key);
        return scan(index, [&](const FirebirdValue& value) { return value.text == text; });
    }
    return scan(index, [&](const FirebirdValue& value) { return value.integer == key; });
}

template <typename Matches> bool CrmTable::scan(std::size_t index, Matches matches) {
    // Before the first fetch and past the last row every value reads as null.
    for (FirebirdValue value = cursor_->value(index);; value = cursor_->value(index)) {
        if (!value.null && matches(value))
            return true;
        // When no row matches, the cursor is left past the last row, where every value reads as
        // null.
        if (!cursor_->fetch())
            return false;
    }
}

std::string CrmTable::fieldText(std::string_view column) const {
    const std::size_t index = columnIndex(column);
    const FirebirdValue value = cursor_->value(index);
    if (isText(comparableType(index, column)))
        return value.text;
    // A null integer reads as an empty string rather than "0".
    return value.null ? std::string() : std::to_string(value.integer);
}

std::int32_t CrmTable::fieldInteger(std::string_view column) const {
    const std::size_t index = columnIndex(column);
    const FirebirdValue value = cursor_->value(index);
    // A null value gives 0 for either column type.
    if (value.null)
        return 0;
    if (isText(comparableType(index, column))) {
        // Text outside the int32 range, such as "3000000000", fails to parse and is reported as
        // not an integer.
        const std::optional<std::int32_t> number = parseInteger<std::int32_t>(value.text);
        if (!number)
            notAnInteger(value.text);
        return *number;
    }
    // Cutting a larger number down would silently name another customer.
    if (value.integer < std::numeric_limits<std::int32_t>::min() ||
        value.integer > std::numeric_limits<std::int32_t>::max())
        notAnInteger(std::to_string(value.integer));
    return static_cast<std::int32_t>(value.integer);
}

std::size_t CrmTable::columnIndex(std::string_view column) const {
    if (!cursor_)
        throw platform::Failure(name_ + ": Cannot perform this operation on a closed dataset");
    const auto& columns = cursor_->columns();
    for (std::size_t index = 0; index < columns.size(); ++index)
        if (platform::equalsIgnoringAsciiCase(columns[index].name, column))
            return index;
    throw platform::Failure(name_ + ": Field '" + std::string(column) + "' not found");
}

FirebirdType CrmTable::comparableType(std::size_t index, std::string_view column) const {
    const FirebirdType type = cursor_->columns()[index].type;
    if (type == FirebirdType::Other)
        throw platform::Failure(name_ + ": Field '" + std::string(column) +
                                "' is neither text nor an integer");
    return type;
}

void CrmTable::notAnInteger(const std::string& text) const {
    throw platform::Failure(name_ + ": '" + text + "' is not a valid integer value");
}

} // namespace vitrano::transfer
