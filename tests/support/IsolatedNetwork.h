#pragma once

// Linux only: runs a test again in a child process inside a network namespace of its own (unshare),
// so that what it sends never leaves this machine. There only loopback is up, and kBlackHole is
// routed into loopback, where packets to it are dropped: connections to it get no answer at all.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace vitrano::testing {

inline constexpr char kBlackHole[] = "10.0.0.1";

inline bool insideIsolatedNetwork() {
    return std::getenv("VITRANO_TEST_NETWORK_ISOLATED") != nullptr;
}

struct IsolatedRun {
    bool made = false; // false: this machine allows no network namespace of the test's own
    int status = -1;   // as pclose gives it
    std::string output;
    std::chrono::steady_clock::duration took{};
};

// Runs the current test in a child process inside the isolated network.
inline IsolatedRun runCurrentTestInIsolatedNetwork() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    const std::string unshare = std::string("unshare ") + (geteuid() == 0 ? "-n " : "-rn ");
    const std::string setUp = std::string("ip link set lo up && ip route add ") + kBlackHole + "/32 dev lo";

    IsolatedRun run;
    run.made = std::system((unshare + "sh -c '" + setUp + "' >/dev/null 2>&1").c_str()) == 0;
    if (!run.made)
        return run;
    const std::string command = "VITRANO_TEST_NETWORK_ISOLATED=1 " + unshare + "sh -c '" + setUp +
                                " && exec \"$0\" \"$1\"' " + self +
                                " --gtest_filter=" + test->test_suite_name() + "." + test->name() + " 2>&1";
    const auto start = std::chrono::steady_clock::now();
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char chunk[4096];
    for (std::size_t read; (read = fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        run.output.append(chunk, read);
    run.status = pclose(pipe);
    run.took = std::chrono::steady_clock::now() - start;
    return run;
}

// Tests whose bodies run only inside the isolated network: outside, SetUp runs the test there
// and reports how it went, and the body must return at once (see insideIsolatedNetwork).
class IsolatedNetworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (insideIsolatedNetwork())
            return;
        const IsolatedRun run = runCurrentTestInIsolatedNetwork();
        if (!run.made)
            GTEST_SKIP() << "this machine allows no network namespace of our own (unshare -n)";
        EXPECT_EQ(run.status, 0) << run.output;
        childTook = run.took;
    }

    // How long the child process ran, from start to exit (outside only).
    std::chrono::steady_clock::duration childTook{};
};

} // namespace vitrano::testing
