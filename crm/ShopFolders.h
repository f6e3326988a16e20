#pragma once

#include "crm/CrmSettings.h"
#include "net/NetworkWait.h"

#include <string>
#include <vector>

namespace vitrano::crm {

// A shop with a folder on the hosting FTP server.
struct ShopFolder {
    std::string taxId;    // cpfcnpj
    std::string customer; // codcliente, as text
    std::string folder;   // caminhobkp
    std::string name;     // nome, as the support staff know the shop; empty when the CRM has no such column
};

// Every shop of the CRM database with a remote folder, as the agent's lookup (CrmLookup) finds it
// for each tax id: the first customer row read with that cpfcnpj, then that customer's first
// settings row; tax ids whose folder is empty are left out. In the order of the customers' rows.
// Failures are raised as platform::Failure; the connection is closed however it ends.
std::vector<ShopFolder> shopFolders(CrmSettings settings, net::NetworkWait wait = {});

} // namespace vitrano::crm
