#pragma once

#include "crm/CrmSettings.h"
#include "crm/ShopFolders.h"
#include "net/NetworkWait.h"

#include <ostream>
#include <string>
#include <vector>

// The CRM as the support staff's tool reads it. Failures are raised as platform::Failure, their
// texts naming the CRM server ("CRM 127.0.0.1:3050: ...").
namespace vitrano::restore {

// The shop's remote folder, found as the agent finds it for the tax id as the CRM holds it. The tax id
// may be typed with or without punctuation: the CRM's customers are compared by digits. Of several
// stored values with those digits, the one typed exactly is taken and the others named on notes;
// when none was typed exactly, Refusal names them all. Throws Refusal when the CRM names no folder.
std::string shopRemoteFolder(const std::string& taxId, const crm::CrmSettings& settings,
                             const net::NetworkWait& wait = {}, std::ostream* notes = nullptr);

// The digits of a CNPJ or CPF, whatever punctuation surrounds them.
std::string taxIdDigits(const std::string& taxId);

// Every shop with a remote folder (crm::shopFolders).
std::vector<crm::ShopFolder> shopsWithRemoteFolders(const crm::CrmSettings& settings,
                                                    const net::NetworkWait& wait = {});

} // namespace vitrano::restore
