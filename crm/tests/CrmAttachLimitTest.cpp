// Attaching to a CRM server that takes the connection and never answers: the wait ends at the
// connect limit, the event loop runs meanwhile, and the exit chosen meanwhile ends it at once.
// Needs the client library, not the Firebird server.
#include "crm/CrmLookup.h"
#include "net/tests/CallsRunning.h"
#include "platform/Failure.h"
#include "tests/support/FakeStoreTable.h"

#include <asio.hpp>
#include <gtest/gtest.h>
#include <optional>

namespace vitrano::testing {
namespace {

using namespace std::chrono_literals;
using net::WaitClock;

// A port on 127.0.0.1 whose connections the system completes and no one ever reads.
class SilentServer {
public:
    SilentServer() : acceptor_(io_, {asio::ip::address_v4::loopback(), 0}) {}
    int port() const { return acceptor_.local_endpoint().port(); }

private:
    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
};

class CrmAttachLimit : public ::testing::Test {
protected:
    crm::CrmSettings settings(std::chrono::seconds connectLimit) const {
        crm::CrmSettings settings;
        settings.host = "127.0.0.1";
        settings.port = server->port();
        settings.clientLibrary = VITRANO_SYSTEM_FBCLIENT;
        settings.connectLimit = connectLimit;
        return settings;
    }

    // The lookup's failure, raised or not.
    std::string lookupFailure(crm::CrmLookup& lookup) {
        FakeStoreTable store;
        store.open();
        try {
            lookup.lookup(taxIdOf(store));
        } catch (const platform::Failure& failure) {
            return failure.what();
        }
        return "no failure";
    }

    // The attach a test left behind ends once the server goes away, and the test's process must
    // not end under it: the client library's exit handlers would tear its state down meanwhile.
    void TearDown() override {
        server.reset();
        EXPECT_TRUE(noCallsRunningWithin(10s));
    }

    std::optional<SilentServer> server{std::in_place};
};

// The real limit, on a clock that moves 10 s each time the event loop runs.
TEST_F(CrmAttachLimit, EndsTheWaitAfter30Seconds) {
    int pumps = 0;
    const auto start = net::WaitClock::now();
    crm::CrmLookup lookup(settings(crm::CrmSettings().connectLimit),
                          net::NetworkWait{[&pumps] { ++pumps; }, [&] { return start + pumps * 10s; }});

    EXPECT_EQ(
        lookupFailure(lookup),
        "Zeos_FB_CRM: Unable to complete network request to host \"127.0.0.1\": no answer within 30 s.");
    EXPECT_EQ(pumps, 3);
    EXPECT_LT(net::WaitClock::now() - start, 10s); // not the 30 s of the real clock
    EXPECT_NO_THROW(lookup.close());
}

// Timed from the exit, not from the start: loading the client library before it can take long on
// a busy machine, and is no part of the wait.
TEST_F(CrmAttachLimit, TheExitChosenDuringTheAttachEndsItAtOnce) {
    int pumps = 0;
    net::WaitClock::time_point exitChosen;
    crm::CrmLookup lookup(settings(30s), net::NetworkWait{[&pumps, &exitChosen] {
                                                              if (++pumps < 2)
                                                                  return;
                                                              exitChosen = net::WaitClock::now();
                                                              throw platform::SilentAbort();
                                                          },
                                                          {}});
    FakeStoreTable store;
    store.open();

    EXPECT_THROW(lookup.lookup(taxIdOf(store)), platform::SilentAbort);
    EXPECT_EQ(pumps, 2);
    EXPECT_LT(net::WaitClock::now() - exitChosen, 5s); // the limit is 30 s
    EXPECT_NO_THROW(lookup.close());
}

// An attach left behind by the agent's own limit ends by the library's: it is told the same limit.
TEST_F(CrmAttachLimit, TheClientLibraryGivesUpByItself) {
    const auto client = crm::loadFirebirdClient(VITRANO_SYSTEM_FBCLIENT, "Zeos_FB_CRM");
    const crm::FirebirdLogin login{"127.0.0.1/" + std::to_string(server->port()) + ":crm", "SYSDBA",
                                   "tqvznh41", 1s};

    const auto start = net::WaitClock::now();
    try {
        client->connect(login, "Zeos_FB_CRM");
        ADD_FAILURE() << "attached to a server that never answers";
    } catch (const platform::Failure& failure) {
        EXPECT_STREQ(failure.what(),
                     "Zeos_FB_CRM: connection rejected by remote interface\nError Code: 335544421");
    }
    EXPECT_GE(net::WaitClock::now() - start, 1s);
    EXPECT_LT(net::WaitClock::now() - start, 5s);
}

} // namespace
} // namespace vitrano::testing
