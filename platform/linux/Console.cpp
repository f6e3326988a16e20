/*
 * Notes SIGINT, SIGTERM and SIGHUP in an atomic flag that interrupted() polls; the console
 * code-page calls do nothing on Linux.
 */
#include "platform/Console.h"

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace vitrano::platform {
namespace {

std::atomic<bool> interruptionNoted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// A handler may only touch lock-free atomics, so it just sets the flag, and the work stops where
// the program next polls it.
extern "C" void noteInterruption(int) {
    interruptionNoted = true;
}

} // namespace

void useUtf8Console() {}

void restoreConsoleCodePage() {}

bool errorOutputIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

void noteInterruptions() {
    struct sigaction action {};
    action.sa_handler = noteInterruption;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

bool interrupted() {
    return interruptionNoted;
}

} // namespace vitrano::platform
