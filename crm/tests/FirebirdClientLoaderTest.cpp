// The Windows program's client library: the one place it is loaded from, and the failures that
// name it. No Windows Firebird client can be had on the build machine: the lookup itself is tested
// against the real server by the Linux build.
#include "config/Installation.h"
#include "crm/CrmLookup.h"
#include "crm/FirebirdClient.h"
#include "platform/Environment.h"
#include "platform/Failure.h"
#include "platform/SystemPaths.h"
#include "tests/support/FakeStoreTable.h"

#include <gtest/gtest.h>

namespace config = vitrano::config;
namespace platform = vitrano::platform;
namespace crm = vitrano::crm;

namespace {

class FirebirdClientLoader : public ::testing::Test {
protected:
    void TearDown() override { platform::unsetEnvironmentVariable("VITRANO_ROOT"); }

    static std::string loadFailure(const std::string& path) {
        try {
            crm::loadFirebirdClient(path, "Zeos_FB_CRM");
        } catch (const platform::Failure& failure) {
            return failure.what();
        }
        return "loaded";
    }
};

TEST_F(FirebirdClientLoader, TakesTheSixtyFourBitClientBesideTheWow64Folder) {
    platform::unsetEnvironmentVariable("VITRANO_ROOT");
    EXPECT_EQ(config::firebirdClientLibrary(), "C:\\Vitrano\\Firebird\\fbclient.dll");
    platform::setEnvironmentVariable("VITRANO_ROOT", "D:\\Outra Instalação\\");
    EXPECT_EQ(config::firebirdClientLibrary(), "D:\\Outra Instalação\\Firebird\\fbclient.dll");
}

TEST_F(FirebirdClientLoader, AMissingLibraryFailsTheLookupNamingItsPath) {
    platform::setEnvironmentVariable("VITRANO_ROOT", platform::executableFolder() + "\\Sem Firebird");
    crm::CrmSettings settings = crm::installedCrmSettings();
    settings.host = "127.0.0.1";
    crm::CrmLookup lookup(settings);
    vitrano::testing::FakeStoreTable store;
    store.opened = true;
    store.cnpj = "12.345.678/0001-90";
    try {
        lookup.lookup(taxIdOf(store));
        FAIL() << "looked up without a client library";
    } catch (const platform::Failure& failure) {
        const std::string expected =
            "Zeos_FB_CRM: Cannot load the Firebird client library " + settings.clientLibrary + ": ";
        EXPECT_EQ(std::string(failure.what()).substr(0, expected.size()), expected);
    }
    lookup.close();
}

TEST_F(FirebirdClientLoader, ALibraryWithoutTheClientsEntryPointIsRefused) {
    const std::string path = platform::executableFolder() + "\\not-a-firebird-client.dll";
    EXPECT_EQ(loadFailure(path), "Zeos_FB_CRM: Cannot load the Firebird client library " + path +
                                     ": it has no fb_get_master_interface (not a Firebird 3 client)");
}

} // namespace
