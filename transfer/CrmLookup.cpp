#include "transfer/CrmLookup.h"

namespace vitrano::transfer {

CrmLookup::CrmLookup(CrmSettings settings, NetworkWait wait)
    : zeosFbCrm_("Zeos_FB_CRM", std::move(settings), std::move(wait)), zTable1_("ZTable1", zeosFbCrm_),
      zTable2_("ZTable2", zeosFbCrm_) {}

std::string CrmLookup::lookup(store::StoreTable& storeTable) {
    // Reopening reads the rows from the server again: a change made since the last run is seen.
    zTable1_.close();
    zTable1_.setTableName("cadclientes");
    zTable1_.open();
    if (!zTable1_.locate("cpfcnpj", storeTable.taxId()))
        return {};
    zTable2_.close();
    zTable2_.setTableName("cadclientesapp");
    zTable2_.open();
    if (!zTable2_.locate("codcliente", zTable1_.fieldInteger("codcliente")))
        return {};
    return zTable2_.fieldText("caminhobkp");
}

std::string CrmLookup::remoteFolder() {
    return zTable2_.fieldText("caminhobkp");
}

void CrmLookup::close() {
    zTable1_.close();
    zTable2_.close();
    zeosFbCrm_.disconnect();
}

} // namespace vitrano::transfer
