/*
 * A table is read whole with SELECT * through the shared CrmConnection. locate() walks the rows on
 * the connection's threads, keeps the first match as the current row (row_) and returns how many
 * rows matched. fieldText() and fieldInteger() read from row_. Every column access needs open()
 * first, and names match ignoring ASCII case. Only text and integer columns can be compared.
 */
#include "crm/CrmTable.h"

#include "platform/Failure.h"
#include "platform/Text.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <utility>

namespace vitrano::crm {
namespace {

// The component's failure: its own words with its name in front, as the CRM's tools show it.
platform::Failure componentFailure(const std::string& name, const std::string& words) {
    return platform::Failure(platform::FailureKind::Crm, name + ": " + words,
                             {.component = name, .ownWords = words});
}

using crm::FirebirdCursor;
using crm::FirebirdType;
using crm::FirebirdValue;

bool isText(FirebirdType type) {
    return type == FirebirdType::Char || type == FirebirdType::Varchar;
}

// The whole text as a decimal integer, or nothing.
template <typename Integer> std::optional<Integer> parseInteger(const std::string& text) {
    Integer value{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // Empty text, a sign or space from_chars rejects, trailing text ("12a") and overflow all give
    // nothing. Leading zeros are accepted: "0012" gives 12.
    if (text.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

// Every value of the cursor's current row.
std::vector<FirebirdValue> rowOf(const FirebirdCursor& cursor) {
    std::vector<FirebirdValue> row;
    for (std::size_t index = 0; index < cursor.columns().size(); ++index)
        row.push_back(cursor.value(index));
    return row;
}

// A value as text: text columns as they arrive, integers in decimal, null as the empty text.
std::string textOf(const FirebirdValue& value, FirebirdType type) {
    if (isText(type))
        return value.text;
    return value.null ? std::string() : std::to_string(value.integer);
}

} // namespace

CrmTable::CrmTable(std::string name, CrmConnection& connection)
    : name_(std::move(name)), connection_(connection) {}

void CrmTable::open() {
    // Opening an open table does nothing, so a new table name takes effect only after close().
    if (rows_.cursor)
        return;
    rows_ = connection_.execute("SELECT * FROM " + tableName_, name_);
    // row_ is taken from the first row, which execute() has already fetched.
    row_ = rowOf(*rows_.cursor);
}

void CrmTable::close() {
    if (rows_.cursor)
        connection_.release(std::exchange(rows_, {}), name_);
    row_.clear();
}

std::size_t CrmTable::locate(std::string_view column, const std::string& key) {
    const std::size_t index = columnIndex(column);
    // Text columns compare exactly, with no trimming or case folding. For an integer column the
    // key must parse whole, or notAnInteger throws.
    if (isText(comparableType(index, column)))
        return scan(index, [key](const FirebirdValue& value) { return value.text == key; });
    const std::optional<std::int64_t> number = parseInteger<std::int64_t>(key);
    if (!number)
        notAnInteger(key);
    return scan(index, [number = *number](const FirebirdValue& value) { return value.integer == number; });
}

std::size_t CrmTable::locate(std::string_view column, std::int64_t key) {
    const std::size_t index = columnIndex(column);
    if (isText(comparableType(index, column)))
        return scan(index,
                    [text = std::to_string(key)](const FirebirdValue& value) { return value.text == text; });
    return scan(index, [key](const FirebirdValue& value) { return value.integer == key; });
}

// The rows are read on the connection's threads, where a read left running may go on after the
// scan has ended: what it fills is shared with it.
template <typename Matches> std::size_t CrmTable::scan(std::size_t index, Matches matches) {
    struct Found {
        std::size_t count = 0;
        std::vector<FirebirdValue> first;
    };
    const auto found = std::make_shared<Found>();
    // Before the first fetch and past the last row every value reads as null.
    connection_.readRows(
        rows_,
        [found, index, matches](const FirebirdCursor& cursor) {
            const FirebirdValue value = cursor.value(index);
            // count++ == 0 is true only for the first match, so only that row is copied. A null
            // value never matches any key.
            if (!value.null && matches(value) && found->count++ == 0)
                found->first = rowOf(cursor);
        },
        name_);
    // With no match, row_ keeps its width but holds default values, so field reads stay in range.
    row_ = found->count > 0 ? std::move(found->first) : std::vector<FirebirdValue>(row_.size());
    return found->count;
}

std::vector<std::vector<std::string>> CrmTable::readAll(const std::vector<std::string_view>& columns) {
    std::vector<std::pair<std::size_t, FirebirdType>> read;
    for (std::string_view column : columns) {
        const std::size_t index = columnIndex(column);
        read.emplace_back(index, comparableType(index, column));
    }
    // Filled on the connection's threads, where a read left running may go on after this returns.
    const auto rows = std::make_shared<std::vector<std::vector<std::string>>>();
    connection_.readRows(
        rows_,
        [rows, read](const FirebirdCursor& cursor) {
            // Each cursor row adds one row of texts, in the order the columns were asked for.
            std::vector<std::string>& row = rows->emplace_back();
            for (const auto& [index, type] : read)
                row.push_back(textOf(cursor.value(index), type));
        },
        name_);
    // The cursor is spent once readAll returns, so no current row is left.
    row_.assign(row_.size(), FirebirdValue{});
    return std::move(*rows);
}

std::string CrmTable::fieldText(std::string_view column) const {
    const std::size_t index = columnIndex(column);
    return textOf(row_[index], comparableType(index, column));
}

std::int32_t CrmTable::fieldInteger(std::string_view column) const {
    const std::size_t index = columnIndex(column);
    const FirebirdValue& value = row_[index];
    // A null reads as 0, the same as a stored 0.
    if (value.null)
        return 0;
    if (isText(comparableType(index, column))) {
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

bool CrmTable::hasColumn(std::string_view column) const {
    // A closed table answers false here, where columnIndex would throw.
    if (!rows_.cursor)
        return false;
    const auto& columns = rows_.cursor->columns();
    return std::any_of(columns.begin(), columns.end(), [column](const auto& each) {
        return platform::equalsIgnoringAsciiCase(each.name, column);
    });
}

std::size_t CrmTable::columnIndex(std::string_view column) const {
    if (!rows_.cursor)
        throw componentFailure(name_, "Cannot perform this operation on a closed dataset");
    const auto& columns = rows_.cursor->columns();
    // The first column whose name matches ignoring ASCII case is used.
    for (std::size_t index = 0; index < columns.size(); ++index)
        if (platform::equalsIgnoringAsciiCase(columns[index].name, column))
            return index;
    throw componentFailure(name_, "Field '" + std::string(column) + "' not found");
}

FirebirdType CrmTable::comparableType(std::size_t index, std::string_view column) const {
    // index must come from columnIndex, which has already checked that the table is open.
    const FirebirdType type = rows_.cursor->columns()[index].type;
    if (type == FirebirdType::Other)
        throw componentFailure(name_, "Field '" + std::string(column) +
                                "' is neither text nor an integer");
    return type;
}

void CrmTable::notAnInteger(const std::string& text) const {
    throw componentFailure(name_, "'" + text + "' is not a valid integer value");
}

} // namespace vitrano::crm
