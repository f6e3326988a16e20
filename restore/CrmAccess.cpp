#include "restore/CrmAccess.h"

#include "crm/CrmLookup.h"
#include "platform/Failure.h"
#include "restore/RestoreTarget.h"

namespace vitrano::restore {
namespace {

[[noreturn]] void raiseNamingTheCrm(const platform::Failure& failure, const crm::CrmSettings& settings) {
    throw platform::Failure("CRM " + settings.host + ":" + std::to_string(settings.port) + ": " +
                            failure.what());
}

} // namespace

std::string shopRemoteFolder(const std::string& taxId, const crm::CrmSettings& settings,
                             const net::NetworkWait& wait) {
    crm::CrmLookup lookup(settings, wait);
    std::string folder;
    try {
        folder = lookup.lookup([&taxId] { return taxId; });
        lookup.close();
    } catch (const platform::Failure& failure) {
        try {
            lookup.close();
        } catch (const platform::Failure&) {
            // The lookup's own failure tells what went wrong.
        }
        raiseNamingTheCrm(failure, settings);
    }
    if (folder.empty())
        throw Refusal("o CRM não tem pasta no servidor para o CNPJ " + taxId);
    return folder;
}

std::vector<crm::ShopFolder> shopsWithRemoteFolders(const crm::CrmSettings& settings,
                                                    const net::NetworkWait& wait) {
    try {
        return crm::shopFolders(settings, wait);
    } catch (const platform::Failure& failure) {
        raiseNamingTheCrm(failure, settings);
    }
}

} // namespace vitrano::restore
