/*
 * Reads shop folders from the CRM for the restore commands. shopRemoteFolder first matches a typed
 * CNPJ against the distinct spellings the CRM stores and then looks that spelling up.
 * shopsWithRemoteFolders lists every shop with a remote folder. Both pass CRM failures through
 * raiseNamingTheCrm, so the message names the CRM server while Firebird client problems keep their
 * own kind.
 */
#include "restore/CrmAccess.h"

#include "crm/CrmLookup.h"
#include "platform/Failure.h"
#include "restore/RestoreTarget.h"

#include <algorithm>

namespace vitrano::restore {
namespace {

// The failure as one of the CRM, naming its server, unless it is the Firebird client's own.
[[noreturn]] void raiseNamingTheCrm(const platform::Failure& failure, const crm::CrmSettings& settings) {
    using platform::FailureKind;
    const FailureKind kind = failure.kind();
    // These kinds concern the Firebird client on this computer, so naming the CRM server would
    // mislead.
    if (kind == FailureKind::FirebirdClient || kind == FailureKind::FirebirdClient32Bit ||
        kind == FailureKind::FirebirdClientOld || kind == FailureKind::FirebirdClientMissing ||
        kind == FailureKind::FirebirdClientDamaged || kind == FailureKind::FirebirdClientUnsafe)
        throw failure;
    // The host:port text goes both into the message and into the failure as its server.
    const std::string server = settings.host + ":" + std::to_string(settings.port);
    throw failure.as(FailureKind::Crm, "CRM " + server + ": " + failure.what(), server);
}

} // namespace

// Keeps only ASCII digits: "12.345.678/0001-90" gives "12345678000190", and text with no digits
// gives "".
std::string taxIdDigits(const std::string& taxId) {
    std::string digits;
    for (const char c : taxId)
        if (c >= '0' && c <= '9')
            digits += c;
    return digits;
}

std::string shopRemoteFolder(const std::string& typed, const crm::CrmSettings& settings,
                             const net::NetworkWait& wait, std::ostream* notes) {
    // The stored values with the typed digits, as the CRM holds them.
    std::vector<std::string> stored;
    // A typed value without digits matches no shop, leaving stored empty and the typed text used
    // as it is.
    for (const crm::ShopFolder& shop : shopsWithRemoteFolders(settings, wait))
        if (!taxIdDigits(typed).empty() && taxIdDigits(shop.taxId) == taxIdDigits(typed) &&
            std::find(stored.begin(), stored.end(), shop.taxId) == stored.end())
            stored.push_back(shop.taxId);
    std::string taxId = typed;
    // With one spelling on record, the CRM's own form is looked up, so punctuation typed
    // differently still finds the shop.
    if (stored.size() == 1) {
        taxId = stored.front();
    } else if (stored.size() > 1) {
        std::string names;
        for (const std::string& value : stored)
            names += (names.empty() ? "" : ", ") + value;
        // With several spellings, the typed text must equal one of them exactly, or the shop is
        // ambiguous and refused.
        if (std::find(stored.begin(), stored.end(), typed) == stored.end())
            throw Refusal("O CRM tem mais de um cliente com o CNPJ " + typed + ", escrito de formas diferentes (" +
                          names + "); repita o comando com o CNPJ escrito como o da loja no CRM");
        if (notes)
            *notes << "O CRM tem também " << (stored.size() == 2 ? "outro cliente" : "outros clientes")
                   << " com esse CNPJ escrito de outra forma (" << names << "); usado o de " << typed << ".\n";
    }
    crm::CrmLookup lookup(settings, wait);
    std::string folder;
    try {
        folder = lookup.lookup([&taxId] { return taxId; });
        // Closed on both paths; a failure while closing after a failed lookup is dropped so that
        // the lookup's failure is the one raised.
        lookup.close();
    } catch (const platform::Failure& failure) {
        try {
            lookup.close();
        } catch (const platform::Failure&) {
            // The lookup's own failure tells what went wrong.
        }
        raiseNamingTheCrm(failure, settings);
    }
    // An empty result is refused, naming the CRM field to check in the shop's record.
    if (folder.empty())
        throw Refusal("O CRM não tem pasta no servidor cadastrada para o CNPJ " + typed +
                      "; confira o CNPJ e o cadastro da loja no CRM (caminhobkp)");
    return folder;
}

std::vector<crm::ShopFolder> shopsWithRemoteFolders(const crm::CrmSettings& settings,
                                                    const net::NetworkWait& wait) {
    try {
        return crm::shopFolders(settings, wait);
    } catch (const platform::Failure& failure) {
        // raiseNamingTheCrm never returns, so no return is needed after the catch.
        raiseNamingTheCrm(failure, settings);
    }
}

} // namespace vitrano::restore
