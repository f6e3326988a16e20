// The Windows program's client library: the one place it is loaded from, and the failures that
// name it. No Windows Firebird client can be had on the build machine: the lookup itself is tested
// against the real server by the Linux build.
#include "config/Installation.h"
#include "crm/CrmLookup.h"
#include "crm/FirebirdClient.h"
#include "platform/Environment.h"
#include "platform/Failure.h"
#include "platform/FileSystem.h"
#include "platform/SystemPaths.h"
#include "tests/support/FakeStoreTable.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <vector>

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

// What a shop's client folder may hold instead of a usable client, and what the failure says of it.
struct ClientFolderCase {
    std::string name;
    // Built library -> name in the folder; no library named puts a text file there instead.
    std::vector<std::pair<std::string, std::string>> files;
    platform::FailureKind kind;          // what the window tells the shop from
    std::vector<std::string> dependency; // the library it lacks, when it lacks one
};

class UnusableClient : public ::testing::TestWithParam<ClientFolderCase> {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() / ("vitrano-client-" + GetParam().name);
        std::error_code ignored; // a library left loaded by an earlier run's process is gone now
        std::filesystem::remove_all(folder_, ignored);
        std::filesystem::create_directories(folder_ / "Firebird");
        previous_ = std::filesystem::current_path();
    }
    void TearDown() override {
        std::filesystem::current_path(previous_);
        std::error_code ignored; // a library that loaded stays loaded: the next run removes it
        std::filesystem::remove_all(folder_, ignored);
    }

    std::filesystem::path folder_, previous_;
};

TEST_P(UnusableClient, FailsSayingWhatWasFound) {
    const std::filesystem::path built = platform::fsPath(platform::executableFolder());
    for (const auto& [library, name] : GetParam().files)
        if (library.empty())
            std::ofstream(folder_ / "Firebird" / name) << "MZ not a library";
        else
            std::filesystem::copy_file(built / library, folder_ / "Firebird" / name);
    // The program's own folder and the current folder hold every library the clients need: a
    // client's dependencies must come from its own folder or the system's, never from there.
    std::filesystem::current_path(built);
    const std::string client = platform::utf8Path(folder_ / "Firebird" / "fbclient.dll");
    try {
        crm::loadFirebirdClient(client, "Zeos_FB_CRM");
        FAIL() << "loaded";
    } catch (const platform::Failure& raised) {
        EXPECT_EQ(raised.kind(), GetParam().kind) << raised.what();
        EXPECT_EQ(raised.facts().subject, client);
        EXPECT_EQ(raised.facts().files, GetParam().dependency);
        EXPECT_TRUE(std::string(raised.what()).starts_with("Zeos_FB_CRM: Cannot load the Firebird client library " +
                                                           client + ": "))
            << raised.what();
        EXPECT_EQ(std::string(raised.what()).find("%1"), std::string::npos) << raised.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Crm, UnusableClient,
    ::testing::Values(
        ClientFolderCase{"ThirtyTwoBits",
                         {{"thirty-two-bit-client.dll", "fbclient.dll"}},
                         platform::FailureKind::FirebirdClient32Bit,
                         {}},
        ClientFolderCase{"WithoutALibraryItNeeds",
                         {{"old-firebird-client.dll", "fbclient.dll"}},
                         platform::FailureKind::FirebirdClient,
                         {"firebird-helper.dll"}},
        ClientFolderCase{
            "OlderThanFirebirdThree",
            {{"old-firebird-client.dll", "fbclient.dll"}, {"firebird-helper.dll", "firebird-helper.dll"}},
            platform::FailureKind::FirebirdClientOld,
            {}},
        ClientFolderCase{"Missing", {}, platform::FailureKind::FirebirdClientMissing, {}},
        ClientFolderCase{"NoLibrary", {{"", "fbclient.dll"}}, platform::FailureKind::FirebirdClientDamaged, {}}),
    [](const auto& info) { return info.param.name; });

} // namespace
