#pragma once

#include "crm/CrmConnection.h"
#include "crm/CrmSettings.h"
#include "crm/CrmTable.h"
#include "crm/DestinationLookup.h"

#include <functional>
#include <string>

namespace vitrano::crm {

// The shop's remote folder from the CRM database: the customer whose cpfcnpj equals the store's
// CNPJ (table cadclientes), then that customer's settings row (cadclientesapp) and its caminhobkp.
// Of several matching rows the first read is used, and the log says how many there were and which
// one was used. Both tables stay open after a lookup, for remoteFolder(), until close(); a lookup
// left without close() by a failed run is redone on the same connection. The connection waits as
// `wait` says.
class CrmLookup final : public DestinationLookup {
public:
    using Log = std::function<void(const std::string& kind, const std::string& text)>;

    explicit CrmLookup(CrmSettings settings, net::NetworkWait wait = {}, Log log = {});

    std::string lookup(const std::function<std::string()>& readTaxId) override;
    std::string remoteFolder() override;
    // Closes both tables and the connection, whatever each of them raises; the first failure is
    // raised after.
    void close() override;

private:
    void logDuplicates(std::size_t rows, const std::string& which, const std::string& used) const;

    Log log_;
    CrmConnection connection_;
    CrmTable customers_;        // cadclientes
    CrmTable customerSettings_; // cadclientesapp
};

} // namespace vitrano::crm
