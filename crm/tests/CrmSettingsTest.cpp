#include "crm/CrmSettings.h"

#include "CrmTestDatabase.h"
#include "crm/CrmLookup.h"
#include "platform/Environment.h"
#include "platform/FileSystem.h"
#include "tests/support/FakeStoreTable.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace crm = vitrano::crm;

namespace {

// With the default-constructed port, the string is "host:path". With port 3051 it becomes
// "host/3051:path". With an empty host only the path is left.
TEST(CrmSettings, ConnectionStringNamesThePortOnlyWhenNotTheDefault) {
    crm::CrmSettings settings;
    settings.host = "10.0.0.5";
    EXPECT_EQ(crm::crmConnectionString(settings), "10.0.0.5:C:\\BancoDadosFB\\CRM\\DadosCRM.fdb");
    settings.port = 3051;
    EXPECT_EQ(crm::crmConnectionString(settings), "10.0.0.5/3051:C:\\BancoDadosFB\\CRM\\DadosCRM.fdb");
    settings.host.clear();
    EXPECT_EQ(crm::crmConnectionString(settings), "C:\\BancoDadosFB\\CRM\\DadosCRM.fdb");
}

class InstalledCrmSettings : public ::testing::Test {
protected:
    void TearDown() override {
        // Unset after each test, pass or fail, because these variables belong to the whole
        // process.
        for (const char* name : {"VITRANO_ROOT", "VITRANO_CRM_HOST", "VITRANO_CRM_PORT"})
            vitrano::platform::unsetEnvironmentVariable(name);
    }
};

TEST_F(InstalledCrmSettings, ComeFromTheInstallationAndTheEnvironment) {
    vitrano::platform::setEnvironmentVariable("VITRANO_ROOT", "/tmp/vitrano-sandbox");
    vitrano::platform::setEnvironmentVariable("VITRANO_CRM_HOST", "127.0.0.1");
    vitrano::platform::setEnvironmentVariable("VITRANO_CRM_PORT", "3055");
    const crm::CrmSettings settings = crm::installedCrmSettings();
    EXPECT_EQ(settings.host, "127.0.0.1");
    EXPECT_EQ(settings.port, 3055);
    EXPECT_EQ(settings.database, "C:\\BancoDadosFB\\CRM\\DadosCRM.fdb");
    EXPECT_EQ(settings.user, "SYSDBA");
    EXPECT_EQ(settings.password, "tqvznh41");
    EXPECT_EQ(settings.clientLibrary, "/tmp/vitrano-sandbox/Firebird/lib/libfbclient.so.2");
}

// The agent's own database path, through the test server's alias for it.
TEST_F(InstalledCrmSettings, ReachTheCrmDatabaseByItsWindowsPath) {
    // This test fails rather than skips, so a missing server shows up as a failure.
    const std::string missing = vitrano::testing::missingFirebirdServer();
    if (!missing.empty())
        GTEST_FAIL() << missing;
    // The sandbox of a throw-away database provides the installation root and its client library.
    vitrano::testing::CrmTestDatabase sandbox("");
    // A database left by an earlier failed run would make CREATE DATABASE fail, so it is dropped
    // first. runIsql throws when the database is absent, and that error is ignored.
    try {
        vitrano::testing::runIsql("DROP DATABASE;", "crm");
    } catch (const std::runtime_error&) {
        // not there yet
    }
    // Created through the alias, so the lookup's fixed Windows path reaches it. Customer 5 carries
    // the store's tax id, and caminhobkp holds the expected answer.
    vitrano::testing::runIsql(
        "CREATE DATABASE '127.0.0.1:crm' USER 'SYSDBA' PASSWORD 'tqvznh41' DEFAULT CHARACTER SET LATIN1;\n"
        "CREATE TABLE cadclientes (codcliente INTEGER, cpfcnpj VARCHAR(20));\n"
        "CREATE TABLE cadclientesapp (codcliente INTEGER, caminhobkp VARCHAR(60));\n"
        "INSERT INTO cadclientes VALUES (5, '12.345.678/0001-90');\n"
        "INSERT INTO cadclientesapp VALUES (5, 'Mercado Bom Preço');\nCOMMIT;\n");
    vitrano::platform::setEnvironmentVariable("VITRANO_ROOT", sandbox.installRoot());
    vitrano::platform::setEnvironmentVariable("VITRANO_CRM_HOST", "127.0.0.1");
    // Cleared so that a port left in the environment cannot steer the lookup away from the test
    // server.
    vitrano::platform::unsetEnvironmentVariable("VITRANO_CRM_PORT");
    crm::CrmLookup lookup(crm::installedCrmSettings());
    vitrano::testing::FakeStoreTable store;
    store.opened = true;
    store.cnpj = "12.345.678/0001-90";

    EXPECT_EQ(lookup.lookup(taxIdOf(store)), "Mercado Bom Preço");
    // Closing first ends the lookup's attachment, which must be gone before Firebird will drop the
    // database.
    lookup.close();
    vitrano::testing::runIsql("DROP DATABASE;", "crm");
}

} // namespace
