#pragma once

#include "crm/CrmSettings.h"
#include "crm/ShopFolders.h"
#include "net/NetworkWait.h"

#include <string>
#include <vector>

// The CRM as the support staff's tool reads it. Failures are raised as platform::Failure, their
// texts naming the CRM server ("CRM 127.0.0.1:3050: ...").
namespace vitrano::restore {

// The shop's remote folder, found as the agent finds it. Throws Refusal when the CRM names none.
std::string shopRemoteFolder(const std::string& taxId, const crm::CrmSettings& settings,
                             const net::NetworkWait& wait = {});

// Every shop with a remote folder (crm::shopFolders).
std::vector<crm::ShopFolder> shopsWithRemoteFolders(const crm::CrmSettings& settings,
                                                    const net::NetworkWait& wait = {});

} // namespace vitrano::restore
