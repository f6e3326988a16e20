/*
 * Calls enterBackgroundPriority on a fresh thread and reads back that thread's scheduling policy
 * and I/O class. It then checks that the test's own thread kept its policy.
 */
#include "platform/Thread.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioClassIdle = 3;

int ioPriorityClass() {
    // The class lies above the low 13 bits of the value ioprio_get returns; pid 0 names the
    // caller.
    return static_cast<int>(syscall(SYS_ioprio_get, kIoprioWhoProcess, 0)) >> 13;
}

TEST(BackgroundPriority, PutsOnlyTheCallingThreadOnIdleProcessorAndDiskTime) {
    int policy = -1, ioClass = -1;
    std::thread worker([&] {
        vitrano::platform::enterBackgroundPriority();
        policy = sched_getscheduler(0);
        ioClass = ioPriorityClass();
    });
    worker.join();
    EXPECT_EQ(policy, SCHED_IDLE);
    EXPECT_EQ(ioClass, kIoprioClassIdle);
    EXPECT_NE(sched_getscheduler(0), SCHED_IDLE) << "the calling thread of the test keeps its priority";
}

} // namespace
