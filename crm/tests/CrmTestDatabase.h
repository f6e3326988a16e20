#pragma once

#include "crm/CrmSettings.h"
#include "platform/Failure.h"
#include "tests/support/FailureOf.h"
#include "tests/support/FakeStoreTable.h"

#include <functional>
#include <string>

namespace vitrano::testing {

// An open store table whose record has the tax id given.
inline FakeStoreTable openStore(const std::string& taxId) {
    FakeStoreTable store;
    store.cnpj = taxId;
    store.opened = true;
    return store;
}

// The Firebird server of the CRM tests: 127.0.0.1:3050, started by ./test.sh through
// tools/firebird-server.sh (its databases.conf names "C:\BancoDadosFB\CRM\DadosCRM.fdb" and "crm").
// Why the tests cannot run, or the empty text when a server answers there.
std::string missingFirebirdServer();

// Runs isql-fb with the script (UTF-8, sent as LATIN1), logged in as SYSDBA; attached to database
// unless it is empty; the script commits itself. isql's output; throws std::runtime_error with it when a
// statement fails.
std::string runIsql(const std::string& script, const std::string& database = "");

// A CRM database of a test's own on the test server, in a temporary folder removed with it, and an
// installation root there whose Firebird/lib/libfbclient.so.2 is the system's client library.
class CrmTestDatabase {
public:
    // Creates the database (LATIN1) and runs setupSql in it.
    explicit CrmTestDatabase(const std::string& setupSql);
    ~CrmTestDatabase();
    CrmTestDatabase(const CrmTestDatabase&) = delete;
    CrmTestDatabase& operator=(const CrmTestDatabase&) = delete;

    const std::string& folder() const { return folder_; }
    const std::string& path() const { return path_; }
    std::string installRoot() const { return folder_ + "/root"; }
    std::string clientLibrary() const { return installRoot() + "/Firebird/lib/libfbclient.so.2"; }
    // The lookup's settings for this database: the test server, the sandbox's client library.
    crm::CrmSettings settings() const;

    // Runs statements in this database and commits.
    void execute(const std::string& sql) const;
    // The single value a query returns, without the blanks around it.
    std::string queryValue(const std::string& sql) const;
    // Attachments to this database other than the asking one.
    int attachments() const;
    // Ends every other attachment on the server side, as a server restart or an administrator would.
    void dropOtherAttachments() const;

private:
    std::string folder_;
    std::string path_;
};

} // namespace vitrano::testing
