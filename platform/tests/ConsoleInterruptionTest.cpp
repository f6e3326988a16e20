// Ctrl+C and the end signals only noted once the program asks so, in a process of its own.
#include "platform/Console.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The child's exit code after it raised the signal: 0 once the signal was only noted.
int childAfterRaising(int signal, bool noted) {
    const pid_t child = fork();
    if (child == 0) {
        if (noted)
            vitrano::platform::noteInterruptions();
        const bool before = vitrano::platform::interrupted();
        raise(signal);
        _exit(!before && vitrano::platform::interrupted() ? 0 : 3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(ConsoleInterruption, CtrlCAndTheEndSignalsAreOnlyNotedOnceAsked) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        EXPECT_EQ(childAfterRaising(signal, true), 0) << signal;
        EXPECT_EQ(childAfterRaising(signal, false), 128 + signal) << signal;
    }
}

} // namespace
