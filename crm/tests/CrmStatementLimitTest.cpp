// A CRM server that takes the attach and then stops answering, at each step of a lookup: the step
// fails at the statement limit naming the server, the next lookup attaches afresh, and the exit
// chosen meanwhile ends the wait at once. Through a proxy in front of the Firebird test server.
#include "CrmStallingProxy.h"
#include "CrmTestDatabase.h"
#include "crm/CrmLookup.h"
#include "net/tests/CallsRunning.h"
#include "platform/Failure.h"
#include "tests/support/FakeStoreTable.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace vitrano::testing {
namespace {

using namespace std::chrono_literals;
using crm::CrmSettings;
using net::WaitClock;

const std::string storeTaxId = "12.345.678/0001-90";

// The store's customer, and enough others that a scan fetches several batches.
const std::string crm = "CREATE TABLE cadclientes (codcliente INTEGER, cpfcnpj VARCHAR(20));\n"
                        "CREATE TABLE cadclientesapp (codcliente INTEGER, caminhobkp VARCHAR(60));\n"
                        "INSERT INTO cadclientes VALUES (7, '" +
                        storeTaxId +
                        "');\n"
                        "INSERT INTO cadclientesapp VALUES (7, 'loja-sete');\n"
                        "SET TERM ^ ;\nEXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN\n"
                        "  WHILE (i < 3000) DO BEGIN\n"
                        "    INSERT INTO cadclientes VALUES (:i + 100, 'outro ' || :i);\n"
                        "    i = i + 1;\n"
                        "  END\n"
                        "END^\nSET TERM ; ^\n";

// What the client sends before a stall: how many messages, counted on the proxy given.
using Forwarded = std::function<int(const CrmSettings&, const StallingCrmProxy&)>;

int attach(const CrmSettings& settings, const StallingCrmProxy& proxy) {
    const auto connection = crm::loadFirebirdClient(settings.clientLibrary, "Zeos_FB_CRM")
                                ->connect({crm::crmConnectionString(settings), settings.user,
                                           settings.password, settings.connectLimit},
                                          "Zeos_FB_CRM");
    return proxy.messages();
}

int executeOfTheCustomers(const CrmSettings& settings, const StallingCrmProxy& proxy) {
    crm::CrmConnection connection("Zeos_FB_CRM", settings);
    connection.execute("SELECT * FROM cadclientes", "ZTable1");
    return proxy.messages();
}

Forwarded lookupOf(const std::string& taxId) {
    return [taxId](const CrmSettings& settings, const StallingCrmProxy& proxy) {
        crm::CrmLookup lookup(settings);
        FakeStoreTable store = openStore(taxId);
        lookup.lookup(taxIdOf(store));
        return proxy.messages();
    };
}

class CrmStatementLimit : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing = missingFirebirdServer();
        if (!missing.empty())
            GTEST_FAIL() << missing;
    }

    // A call the stall left behind ends once the proxy closes its connection, and the test's process
    // must not end under it: the client library's exit handlers would tear its state down meanwhile.
    void TearDown() override {
        proxy.reset();
        EXPECT_TRUE(noCallsRunningWithin(10s));
    }

    CrmSettings through(const StallingCrmProxy& server, std::chrono::seconds statementLimit) const {
        CrmSettings settings = database->settings();
        settings.port = server.port();
        settings.statementLimit = statementLimit;
        return settings;
    }

    // A proxy that stalls where `forwarded`, run through a proxy of its own, stops.
    void stallAfter(const Forwarded& forwarded) {
        const StallingCrmProxy counting;
        proxy.emplace(forwarded(through(counting, 120s), counting));
    }

    std::string noAnswer(const std::string& part, int seconds) const {
        return part + ": The CRM database at 127.0.0.1:" + std::to_string(proxy->port()) +
               " did not answer within " + std::to_string(seconds) + " s.";
    }

    std::optional<CrmTestDatabase> database{std::in_place, crm};
    std::optional<StallingCrmProxy> proxy;
    FakeStoreTable store = openStore(storeTaxId);
};

struct StallCase {
    std::string name;
    Forwarded forwarded;
    bool inTheClose; // the close after a lookup stalls, not the lookup
    std::string part;
};

void PrintTo(const StallCase& stallCase, std::ostream* out) {
    *out << stallCase.name;
}

class CrmStatementLimitStalls : public CrmStatementLimit, public ::testing::WithParamInterface<StallCase> {};

TEST_P(CrmStatementLimitStalls, FailsAtTheLimitAndTheNextLookupAttachesAfresh) {
    stallAfter(GetParam().forwarded);
    crm::CrmLookup lookup(through(*proxy, 2s));
    if (GetParam().inTheClose) {
        ASSERT_EQ(lookup.lookup(taxIdOf(store)), "loja-sete");
    }

    const auto start = net::WaitClock::now();
    EXPECT_EQ(failureOf([&] {
                  if (GetParam().inTheClose)
                      lookup.close();
                  else
                      lookup.lookup(taxIdOf(store));
              }),
              noAnswer(GetParam().part, 2));
    EXPECT_TRUE(proxy->stalled());
    EXPECT_GE(net::WaitClock::now() - start, 2s);
    EXPECT_LT(net::WaitClock::now() - start,
              10s); // the client library alone waits for as long as the socket lives

    EXPECT_EQ(lookup.lookup(taxIdOf(store)), "loja-sete");
    EXPECT_NO_THROW(lookup.close());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CrmStatementLimitStalls,
    ::testing::Values(StallCase{"TheFirstStatement", attach, false, "ZTable1"},
                      StallCase{"AFetchOfTheScan", executeOfTheCustomers, false, "ZTable1"},
                      StallCase{"TheSecondStatement", lookupOf("00.000.000/0000-00"), false, "ZTable2"},
                      StallCase{"TheDisconnectOfTheClose", lookupOf(storeTaxId), true, "Zeos_FB_CRM"}),
    [](const auto& info) { return info.param.name; });

// Timed from the exit, not from the start. The first table's rows stay open on the stalled
// attachment: closing them must not wait for the statement left inside the client library.
TEST_F(CrmStatementLimit, TheExitChosenDuringAStatementEndsItAtOnce) {
    stallAfter(lookupOf("00.000.000/0000-00"));
    net::WaitClock::time_point exitChosen;
    crm::CrmLookup lookup(through(*proxy, 30s), net::NetworkWait{[this, &exitChosen] {
                                                                     if (!proxy->stalled())
                                                                         return;
                                                                     exitChosen = net::WaitClock::now();
                                                                     throw platform::SilentAbort();
                                                                 },
                                                                 {}});

    EXPECT_THROW(lookup.lookup(taxIdOf(store)), platform::SilentAbort);
    EXPECT_LT(net::WaitClock::now() - exitChosen, 5s); // the limit is 30 s
    const auto closing = net::WaitClock::now();
    EXPECT_NO_THROW(lookup.close());
    EXPECT_LT(net::WaitClock::now() - closing, 5s);
    EXPECT_GT(net::callsStillRunning(), 0u); // the statement, until the proxy lets it go
}

} // namespace
} // namespace vitrano::testing
