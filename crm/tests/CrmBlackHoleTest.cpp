// Linux only (a network namespace of the test's own): attaching to a CRM host whose address never
// answers, where the client library alone waits for minutes, ends at the connect limit; the exit
// chosen meanwhile ends it at once, and the program then ends at once too. Needs the client
// library, not the Firebird server.
#include "crm/CrmLookup.h"
#include "platform/Failure.h"
#include "tests/support/FakeStoreTable.h"
#include "tests/support/IsolatedNetwork.h"

#include <gtest/gtest.h>

namespace vitrano::testing {
namespace {

using namespace std::chrono_literals;
using net::WaitClock;

class CrmBlackHole : public IsolatedNetworkTest {
protected:
    static crm::CrmSettings blackHoleSettings() {
        crm::CrmSettings settings;
        settings.host = kBlackHole;
        settings.clientLibrary = VITRANO_SYSTEM_FBCLIENT;
        settings.connectLimit = 1s;
        return settings;
    }

    FakeStoreTable store;
};

TEST_F(CrmBlackHole, AttachingEndsAtTheLimit) {
    if (!insideIsolatedNetwork())
        return;
    int pumps = 0;
    crm::CrmLookup lookup(blackHoleSettings(), net::NetworkWait{[&pumps] { ++pumps; }, {}});
    store.open();

    const auto start = net::WaitClock::now();
    try {
        lookup.lookup(taxIdOf(store));
        ADD_FAILURE() << "attached to a black hole";
    } catch (const platform::Failure& failure) {
        EXPECT_STREQ(
            failure.what(),
            "Zeos_FB_CRM: Unable to complete network request to host \"10.0.0.1\": no answer within 1 s.");
    }
    EXPECT_GE(net::WaitClock::now() - start, 1s);
    EXPECT_LT(net::WaitClock::now() - start, 5s); // the library alone: minutes
    EXPECT_GE(pumps, 2);                          // how often: net::NetworkWait's tests
    EXPECT_NO_THROW(lookup.close());
}

TEST_F(CrmBlackHole, TheExitChosenDuringTheAttachEndsItAndTheProgramAtOnce) {
    if (!insideIsolatedNetwork()) {
        if (!IsSkipped()) {
            EXPECT_LT(childTook, 10s); // the library's own attempt would have held the exit for minutes
        }
        return;
    }
    int pumps = 0;
    net::WaitClock::time_point exitChosen;
    crm::CrmSettings settings = blackHoleSettings();
    settings.connectLimit = 30s;
    crm::CrmLookup lookup(settings, net::NetworkWait{[&pumps, &exitChosen] {
                                                         if (++pumps < 2)
                                                             return;
                                                         exitChosen = net::WaitClock::now();
                                                         throw platform::SilentAbort();
                                                     },
                                                     {}});
    store.open();

    EXPECT_THROW(lookup.lookup(taxIdOf(store)), platform::SilentAbort);
    EXPECT_EQ(pumps, 2);
    EXPECT_LT(net::WaitClock::now() - exitChosen, 5s); // the limit is 30 s
}

} // namespace
} // namespace vitrano::testing
