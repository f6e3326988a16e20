#pragma once

#include "crm/CrmConnection.h"
#include "crm/FirebirdClient.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vitrano::crm {

// A CRM table read with "SELECT * FROM " + its table name. Rows come from the server a batch at a
// time as a locate reads them; only the current row is held, so a scan over a large table keeps
// memory flat. Columns are matched by name without regard to case. Failures carry the name it was
// made with in front ("ZTable1: Field 'cpfcnpj' not found").
class CrmTable {
public:
    CrmTable(std::string name, CrmConnection& connection);

    void setTableName(std::string tableName) { tableName_ = std::move(tableName); }

    // Connects when needed, executes the statement and moves to the first row.
    void open();
    // Closing a closed table does nothing.
    void close();
    bool isOpen() const { return rows_.cursor != nullptr; }

    // Reads the rows from the current one to the last and counts those whose column equals the key
    // converted to the column's type: text exactly (case, blanks and punctuation count), integers
    // by value. A null never matches. The first of them becomes the current row; without one the
    // table is past its last row.
    std::size_t locate(std::string_view column, const std::string& key);
    std::size_t locate(std::string_view column, std::int64_t key);

    // The columns of every row from the current one to the last, each as fieldText reads it.
    std::vector<std::vector<std::string>> readAll(const std::vector<std::string_view>& columns);

    // Whether the open table has the column (matched without regard to case).
    bool hasColumn(std::string_view column) const;

    // The current row's column as text (the empty text for null) and as a 32-bit integer (0 for null).
    std::string fieldText(std::string_view column) const;
    std::int32_t fieldInteger(std::string_view column) const;

private:
    std::size_t columnIndex(std::string_view column) const;
    crm::FirebirdType comparableType(std::size_t index, std::string_view column) const;
    template <typename Matches> std::size_t scan(std::size_t index, Matches matches);
    [[noreturn]] void notAnInteger(const std::string& text) const;

    std::string name_;
    CrmConnection& connection_;
    std::string tableName_;
    CrmRows rows_;
    std::vector<crm::FirebirdValue> row_; // the current row's values: the cursor reads on
};

} // namespace vitrano::crm
