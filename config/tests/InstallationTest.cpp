/*
 * The tests set and unset the five switch variables inside the process and check the paths and
 * server addresses derived from them. The expected default root and client library are the POSIX
 * ones. The fixture's TearDown unsets every switch, so no test's values reach the next test.
 */
#include "config/Installation.h"

#include "platform/Environment.h"
#include "platform/Failure.h"
#include "platform/FileSystem.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace config = vitrano::config;
namespace platform = vitrano::platform;

class Installation : public ::testing::Test {
protected:
    // TearDown also runs after a failed expectation, so a failing test still leaves the
    // environment clean.
    void TearDown() override {
        for (const char* name :
             {"VITRANO_ROOT", "VITRANO_CRM_HOST", "VITRANO_CRM_PORT", "VITRANO_FTP_HOST", "VITRANO_FTP_PORT"})
            vitrano::platform::unsetEnvironmentVariable(name);
    }
};

TEST_F(Installation, RootDefaultsAndEverythingDerivesFromIt) {
    // The variable is unset first because the process may have started with VITRANO_ROOT already
    // set.
    vitrano::platform::unsetEnvironmentVariable("VITRANO_ROOT");
    EXPECT_EQ(config::installRoot(), "/opt/vitrano");
    // The trailing separator is there to check that installRoot() trims it before the paths are
    // joined.
    vitrano::platform::setEnvironmentVariable("VITRANO_ROOT", "/tmp/sandbox/");
    EXPECT_EQ(config::installRoot(), "/tmp/sandbox");
    EXPECT_EQ(config::stagingFolder(), "/tmp/sandbox/Backup");
    EXPECT_EQ(config::stagingPrefix(), "/tmp/sandbox/Backup/");
    EXPECT_EQ(config::standardDataFolder(), "/tmp/sandbox/Dados");
    EXPECT_EQ(config::firebirdClientLibrary(), "/tmp/sandbox/Firebird/lib/libfbclient.so.2");
}

TEST_F(Installation, ServersComeFromTheEnvironmentWithDefaultPorts) {
    vitrano::platform::setEnvironmentVariable("VITRANO_CRM_HOST", "127.0.0.1");
    vitrano::platform::setEnvironmentVariable("VITRANO_FTP_HOST", "127.0.0.1");
    EXPECT_EQ(config::crmServer().host, "127.0.0.1");
    EXPECT_EQ(config::crmServer().port, 3050);
    EXPECT_EQ(config::ftpServer().port, 21);
    vitrano::platform::setEnvironmentVariable("VITRANO_FTP_PORT", "2121");
    EXPECT_EQ(config::ftpServer().port, 2121);
    // "30x0" would read as port 30 if the parse stopped quietly at the 'x'. A throw proves the
    // whole text is checked.
    vitrano::platform::setEnvironmentVariable("VITRANO_CRM_PORT", "30x0");
    EXPECT_THROW(config::crmServer(), platform::Failure);
}

TEST_F(Installation, TheTestSwitchesSetAreNamedWithTheirValues) {
    // TearDown only runs after a test, so any switch inherited by the process must be cleared here
    // before the empty result is checked.
    for (const char* name :
         {"VITRANO_ROOT", "VITRANO_CRM_HOST", "VITRANO_CRM_PORT", "VITRANO_FTP_HOST", "VITRANO_FTP_PORT"})
        vitrano::platform::unsetEnvironmentVariable(name);
    EXPECT_TRUE(config::testSwitchesSet().empty());
    vitrano::platform::setEnvironmentVariable("VITRANO_FTP_PORT", "2121");
    vitrano::platform::setEnvironmentVariable("VITRANO_ROOT", "/tmp/sandbox");
    // ROOT comes before FTP_PORT even though it was set second, because testSwitchesSet() follows
    // its own fixed list.
    EXPECT_EQ(config::testSwitchesSet(),
              (std::vector<std::string>{"VITRANO_ROOT=/tmp/sandbox", "VITRANO_FTP_PORT=2121"}));
}
