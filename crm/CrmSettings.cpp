/*
 * Fills the CRM settings from config's server and client library and formats the database string
 * for the client. For example, host "db" with port 3051 gives "db/3051:" + path, while port 3050
 * gives "db:" + path.
 */
#include "crm/CrmSettings.h"

#include "config/Installation.h"

namespace vitrano::crm {

CrmSettings installedCrmSettings() {
    const config::ServerAddress server = config::crmServer();
    CrmSettings settings;
    settings.host = server.host;
    settings.port = server.port;
    settings.clientLibrary = config::firebirdClientLibrary();
    return settings;
}

std::string crmConnectionString(const CrmSettings& settings) {
    if (settings.host.empty())
        return settings.database;
    if (settings.port == 3050)
        return settings.host + ":" + settings.database;
    return settings.host + "/" + std::to_string(settings.port) + ":" + settings.database;
}

} // namespace vitrano::crm
