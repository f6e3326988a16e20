#pragma once

#include "transfer/CrmConnection.h"
#include "transfer/CrmSettings.h"
#include "transfer/CrmTable.h"
#include "transfer/DestinationLookup.h"

#include <string>

namespace vitrano::transfer {

// The shop's remote folder from the CRM database: the customer whose cpfcnpj equals the store's
// CNPJ (table cadclientes), then that customer's settings row (cadclientesapp) and its caminhobkp.
// Both tables stay open after a lookup, for remoteFolder(), until close(); a lookup left without
// close() by a failed run is redone on the same connection. Attaching waits as `wait` says.
class CrmLookup final : public DestinationLookup {
public:
    explicit CrmLookup(CrmSettings settings, NetworkWait wait = {});

    std::string lookup(store::StoreTable& storeTable) override;
    std::string remoteFolder() override;
    void close() override;

private:
    CrmConnection zeosFbCrm_;
    CrmTable zTable1_;
    CrmTable zTable2_;
};

} // namespace vitrano::transfer
