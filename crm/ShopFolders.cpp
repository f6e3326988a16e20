/*
 * Reads the CRM customer and customer-settings tables whole over one connection, closes it, and
 * joins the two in memory. readTable opens a table, reads its rows and pads an optional column
 * that is missing. shopFolders keeps the first settings row of each customer code, then takes the
 * customers in order: the first row with a given tax id decides it, and that tax id is kept only
 * when it has a code whose folder is non-empty.
 */
#include "crm/ShopFolders.h"

#include "crm/ComponentNames.h"
#include "crm/CrmConnection.h"
#include "crm/CrmTable.h"

#include <map>
#include <set>

namespace vitrano::crm {
namespace {

// The columns of every row of the table, read as the lookup reads them; an optional column the table
// lacks reads as empty text.
std::vector<std::vector<std::string>> readTable(CrmConnection& connection, const char* name,
                                                const std::string& tableName,
                                                const std::vector<std::string_view>& columns,
                                                std::string_view optional = {}) {
    CrmTable table(name, connection);
    table.setTableName(tableName);
    table.open();
    // The optional column is asked for only when the table has it, so a CRM without it does not
    // fail.
    const bool withOptional = !optional.empty() && table.hasColumn(optional);
    std::vector<std::string_view> read = columns;
    if (withOptional)
        read.push_back(optional);
    std::vector<std::vector<std::string>> rows = table.readAll(read);
    // Pads so that every row has the same width; e.g. customers read as cpfcnpj, codcliente, nome,
    // or get an empty third column when nome is missing.
    if (!optional.empty() && !withOptional)
        for (std::vector<std::string>& row : rows)
            row.emplace_back();
    // Closed before returning, so the next table opens on the same connection.
    table.close();
    return rows;
}

} // namespace

std::vector<ShopFolder> shopFolders(CrmSettings settings, net::NetworkWait wait) {
    CrmConnection connection(kConnectionName, std::move(settings), std::move(wait));
    std::vector<std::vector<std::string>> customers, customerSettings;
    // Both reads stand inside the try, so a failure in either still disconnects.
    try {
        customers = readTable(connection, kCustomersName, "cadclientes", {"cpfcnpj", "codcliente"}, "nome");
        customerSettings =
            readTable(connection, kCustomerSettingsName, "cadclientesapp", {"codcliente", "caminhobkp"});
    } catch (...) {
        try {
            connection.disconnect();
        } catch (const std::exception&) {
            // The first failure is the one that tells what went wrong.
        }
        throw;
    }
    connection.disconnect();

    // emplace does not overwrite, so a customer code's first settings row wins; rows with an empty
    // code are skipped.
    std::map<std::string, std::string> folderOfCustomer; // the first settings row's
    for (const std::vector<std::string>& row : customerSettings)
        if (!row[0].empty())
            folderOfCustomer.emplace(row[0], row[1]);
    std::vector<ShopFolder> shops;
    std::set<std::string> seen;
    for (const std::vector<std::string>& row : customers) {
        const std::string &taxId = row[0], &customer = row[1];
        // The tax id is marked seen before the customer code is tested, so its first row decides:
        // rows (A, empty) then (A, 7) leave A out.
        if (taxId.empty() || !seen.insert(taxId).second || customer.empty())
            continue;
        if (const auto folder = folderOfCustomer.find(customer);
            folder != folderOfCustomer.end() && !folder->second.empty())
            shops.push_back({taxId, customer, folder->second, row[2]});
    }
    return shops;
}

} // namespace vitrano::crm
