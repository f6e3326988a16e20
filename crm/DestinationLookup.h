#pragma once

#include "store/StoreTable.h"

#include <string>

namespace vitrano::crm {

// The shop's folder on the hosting FTP server, found in the CRM database by the store
// record's tax id. Failures are raised as platform::Failure; nothing is caught here.
class DestinationLookup {
public:
    virtual ~DestinationLookup() = default;

    // Finds the customer whose cpfcnpj equals the store record's CNPJ (read from the open
    // store table), then its settings row, and returns its caminhobkp; the empty text when
    // there is no destination. Connects on first use and leaves both tables open.
    virtual std::string lookup(store::StoreTable& storeTable) = 0;

    // caminhobkp of the settings row found, read once more (the upload's read).
    virtual std::string remoteFolder() = 0;

    // Closes both tables, then the connection. Closing what is closed does nothing.
    virtual void close() = 0;
};

} // namespace vitrano::crm
