#include "crm/ShopFolders.h"

#include "crm/ComponentNames.h"
#include "crm/CrmConnection.h"
#include "crm/CrmTable.h"

#include <map>
#include <set>

namespace vitrano::crm {
namespace {

// The columns of every row of the table, read as the lookup reads them.
std::vector<std::vector<std::string>> readTable(CrmConnection& connection, const char* name,
                                                const std::string& tableName,
                                                const std::vector<std::string_view>& columns) {
    CrmTable table(name, connection);
    table.setTableName(tableName);
    table.open();
    std::vector<std::vector<std::string>> rows = table.readAll(columns);
    table.close();
    return rows;
}

} // namespace

std::vector<ShopFolder> shopFolders(CrmSettings settings, net::NetworkWait wait) {
    CrmConnection connection(kConnectionName, std::move(settings), std::move(wait));
    std::vector<std::vector<std::string>> customers, customerSettings;
    try {
        customers = readTable(connection, kCustomersName, "cadclientes", {"cpfcnpj", "codcliente"});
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

    std::map<std::string, std::string> folderOfCustomer; // the first settings row's
    for (const std::vector<std::string>& row : customerSettings)
        if (!row[0].empty())
            folderOfCustomer.emplace(row[0], row[1]);
    std::vector<ShopFolder> shops;
    std::set<std::string> seen;
    for (const std::vector<std::string>& row : customers) {
        const std::string &taxId = row[0], &customer = row[1];
        if (taxId.empty() || !seen.insert(taxId).second || customer.empty())
            continue;
        if (const auto folder = folderOfCustomer.find(customer);
            folder != folderOfCustomer.end() && !folder->second.empty())
            shops.push_back({taxId, customer, folder->second});
    }
    return shops;
}

} // namespace vitrano::crm
