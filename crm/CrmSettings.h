#pragma once

#include <chrono>
#include <string>

namespace vitrano::crm {

// How the CRM connection reaches the CRM database.
struct CrmSettings {
    std::string host;
    int port = 3050;
    std::string database = "C:\\BancoDadosFB\\CRM\\DadosCRM.fdb";
    std::string user = "SYSDBA";
    std::string password = "tqvznh41";
    std::string clientLibrary; // the only client library tried
    // The longest wait for the attachment, from the host's name lookup to the started transaction.
    std::chrono::seconds connectLimit{30};
    // The longest wait for each statement, fetch, commit and detach once attached.
    std::chrono::seconds statementLimit{120};
};

// The installed agent's settings: the CRM server of config::crmServer(), the client library at
// config::firebirdClientLibrary().
CrmSettings installedCrmSettings();

// The database as the client takes it: host + ":" + path, or host + "/" + port + ":" + path when
// the port is not Firebird's default 3050. Without a host, the path alone.
std::string crmConnectionString(const CrmSettings& settings);

} // namespace vitrano::crm
