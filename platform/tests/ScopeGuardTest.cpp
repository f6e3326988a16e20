#include "platform/ScopeExit.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

using vitrano::platform::ScopeExit;
using vitrano::platform::ScopeFail;

namespace {

// Leaves its scope normally or by an exception, noting which guards ran.
void leave(bool byException, std::string& ran) {
    const ScopeExit always([&] { ran += "exit "; });
    const ScopeFail onFailure([&] { ran += "fail "; });
    if (byException)
        throw std::runtime_error("step failed");
}

// A clean-up that itself runs a guarded step while another exception unwinds the stack: only a
// failure of the step's own scope may run its guard.
struct CleanUpDuringUnwinding {
    std::string& ran;
    ~CleanUpDuringUnwinding() {
        try {
            leave(false, ran);
        } catch (...) {
        }
    }
};

} // namespace

TEST(ScopeGuards, ExitRunsAlwaysAndFailOnlyWhenAnExceptionLeavesTheScope) {
    std::string ran;
    leave(false, ran);
    EXPECT_EQ(ran, "exit ");
    ran.clear();
    EXPECT_THROW(leave(true, ran), std::runtime_error);
    EXPECT_EQ(ran, "fail exit ");
}

TEST(ScopeGuards, FailIgnoresAnExceptionAlreadyUnwindingWhenItsScopeBegan) {
    std::string ran;
    try {
        const CleanUpDuringUnwinding cleanUp{ran};
        throw std::runtime_error("outer failure");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(ran, "exit ");
}
