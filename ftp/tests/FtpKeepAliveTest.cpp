// The control connection sits idle while the archive goes out: the system probes it, so that a
// carrier or NAT that drops idle connections keeps it until the transfer's confirmation comes.
#include "ftp/FtpClient.h"
#include "ftp/tests/ScriptedFtpServer.h"
#include "tests/support/SystemAids.h"

#include <gtest/gtest.h>

namespace vitrano::testing {
namespace {

// What `ss` shows of the client's end of the connection to the server: "timer:(keepalive,59sec,0)"
// once probes are set. None where no Linux shell runs.
std::optional<std::string> clientSocketTimers(int serverPort) {
    return shellOutput("ss -tnoH state established '( dport = :" + std::to_string(serverPort) + " )'");
}

TEST(FtpControlConnection, IsProbedAfterAMinuteWithoutTraffic) {
    ScriptedFtpServer server({});
    ftp::FtpClient client;
    client.connect(server.address(), "zelmarsys", "72#m5Tqa");
    ASSERT_TRUE(client.connected());
    const std::optional<std::string> timers = clientSocketTimers(server.address().port);
    client.quit();
    if (!timers)
        GTEST_SKIP() << "no shell to ask the system about its sockets";
    EXPECT_NE(timers->find("timer:(keepalive,"), std::string::npos) << *timers;
    EXPECT_TRUE(timers->find("keepalive,59sec") != std::string::npos ||
                timers->find("keepalive,1min") != std::string::npos)
        << "the first probe a minute after the last traffic: " << *timers;
}

} // namespace
} // namespace vitrano::testing
