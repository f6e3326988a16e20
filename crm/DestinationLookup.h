#pragma once

#include <functional>
#include <string>

namespace vitrano::crm {

// The shop's folder on the hosting FTP server, found in the CRM database by the store
// record's tax id. Failures are raised as platform::Failure: the CRM's of kind Crm (the component's
// name and the Firebird client's words among their facts), the client library's of the
// FirebirdClient kinds; nothing is caught here.
class DestinationLookup {
public:
    virtual ~DestinationLookup() = default;

    // Finds the customer whose cpfcnpj equals the store record's CNPJ, then its settings row, and
    // returns its caminhobkp; the empty text when there is no destination. readTaxId reads the
    // CNPJ from the open store record once the customers are open, so that a record that cannot
    // be read fails after the CRM has answered. Connects on first use and leaves both tables open.
    virtual std::string lookup(const std::function<std::string()>& readTaxId) = 0;

    // caminhobkp of the settings row found, read once more (the upload's read).
    virtual std::string remoteFolder() = 0;

    // Closes both tables, then the connection. Closing what is closed does nothing.
    virtual void close() = 0;
};

} // namespace vitrano::crm
