#include "crm/CrmLookup.h"

#include <exception>

namespace vitrano::crm {

CrmLookup::CrmLookup(CrmSettings settings, net::NetworkWait wait, Log log)
    : log_(std::move(log)), zeosFbCrm_("Zeos_FB_CRM", std::move(settings), std::move(wait)),
      zTable1_("ZTable1", zeosFbCrm_), zTable2_("ZTable2", zeosFbCrm_) {}

std::string CrmLookup::lookup(const std::function<std::string()>& readTaxId) {
    // Reopening reads the rows from the server again: a change made since the last run is seen.
    zTable1_.close();
    zTable1_.setTableName("cadclientes");
    zTable1_.open();
    const std::string taxId = readTaxId();
    const std::size_t customers = zTable1_.locate("cpfcnpj", taxId);
    if (customers == 0)
        return {};
    const std::int32_t customer = zTable1_.fieldInteger("codcliente");
    logDuplicates(customers, "customers in cadclientes with the CNPJ " + taxId,
                  "codcliente " + std::to_string(customer));
    zTable2_.close();
    zTable2_.setTableName("cadclientesapp");
    zTable2_.open();
    const std::size_t settingsRows = zTable2_.locate("codcliente", customer);
    if (settingsRows == 0)
        return {};
    const std::string folder = zTable2_.fieldText("caminhobkp");
    logDuplicates(settingsRows, "settings rows in cadclientesapp for codcliente " + std::to_string(customer),
                  "caminhobkp \"" + folder + "\"");
    return folder;
}

std::string CrmLookup::remoteFolder() {
    return zTable2_.fieldText("caminhobkp");
}

// A table or connection left open would keep the client library busy until the program ends.
void CrmLookup::close() {
    std::exception_ptr failure;
    const std::function<void()> steps[] = {[this] { zTable1_.close(); }, [this] { zTable2_.close(); },
                                           [this] { zeosFbCrm_.disconnect(); }};
    for (const auto& step : steps) {
        try {
            step();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

void CrmLookup::logDuplicates(std::size_t rows, const std::string& which, const std::string& used) const {
    if (rows > 1 && log_)
        log_("crm duplicates", std::to_string(rows) + " " + which + ": the first read is used, " + used);
}

} // namespace vitrano::crm
