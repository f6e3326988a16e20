/*
 * Finds the shop's remote folder in two steps over tables that share one connection. The store's
 * tax id locates a customer in cadclientes, and that customer's codcliente then locates a row in
 * cadclientesapp, whose caminhobkp is returned. Each lookup closes and reopens both tables, and
 * they stay open afterwards for remoteFolder(). close() releases the tables before it disconnects.
 */
#include "crm/CrmLookup.h"

#include "crm/ComponentNames.h"

#include <exception>

namespace vitrano::crm {
// Members are initialised in their declared order, so connection_ exists before the two tables
// that keep a reference to it.
CrmLookup::CrmLookup(CrmSettings settings, net::NetworkWait wait, Log log)
    : log_(std::move(log)), connection_(kConnectionName, std::move(settings), std::move(wait)),
      customers_(kCustomersName, connection_), customerSettings_(kCustomerSettingsName, connection_) {}

std::string CrmLookup::lookup(const std::function<std::string()>& readTaxId) {
    // Reopening reads the rows from the server again: a change made since the last run is seen.
    customers_.close();
    customers_.setTableName("cadclientes");
    customers_.open();
    // The tax id is only read once cadclientes is open, so a failed open never calls readTaxId.
    const std::string taxId = readTaxId();
    const std::size_t customers = customers_.locate("cpfcnpj", taxId);
    // An empty result means no folder, whether no customer matched here or no settings row matched
    // below.
    if (customers == 0)
        return {};
    const std::int32_t customer = customers_.fieldInteger("codcliente");
    logDuplicates(customers, "customers in cadclientes with the CNPJ " + taxId,
                  "codcliente " + std::to_string(customer));
    customerSettings_.close();
    customerSettings_.setTableName("cadclientesapp");
    customerSettings_.open();
    const std::size_t settingsRows = customerSettings_.locate("codcliente", customer);
    if (settingsRows == 0)
        return {};
    const std::string folder = customerSettings_.fieldText("caminhobkp");
    logDuplicates(settingsRows, "settings rows in cadclientesapp for codcliente " + std::to_string(customer),
                  "caminhobkp \"" + folder + "\"");
    return folder;
}

std::string CrmLookup::remoteFolder() {
    return customerSettings_.fieldText("caminhobkp");
}

// A table or connection left open would keep the client library busy until the program ends.
void CrmLookup::close() {
    std::exception_ptr failure;
    // The tables come before the disconnect so that they release their statements while the
    // connection is still attached.
    const std::function<void()> steps[] = {[this] { customers_.close(); },
                                           [this] { customerSettings_.close(); },
                                           [this] { connection_.disconnect(); }};
    for (const auto& step : steps) {
        try {
            step();
        } catch (...) {
            // Only the first failure is kept and rethrown; later ones are dropped, so every step
            // still runs.
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

void CrmLookup::logDuplicates(std::size_t rows, const std::string& which, const std::string& used) const {
    // Only a count above one is logged, for example "3 customers in cadclientes with the CNPJ …:
    // the first read is used, codcliente 17".
    if (rows > 1 && log_)
        log_("crm duplicates", std::to_string(rows) + " " + which + ": the first read is used, " + used);
}

} // namespace vitrano::crm
