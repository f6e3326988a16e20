/*
 * Flushes every open C stdio stream, then ends the process at once with _exit, skipping atexit
 * handlers and static destructors.
 */
#include "platform/Process.h"

#include <cstdio>
#include <unistd.h>

namespace vitrano::platform {

void endProcessAtOnce(int exitCode) {
    std::fflush(nullptr);
    _exit(exitCode);
}

void restartWhenEndedBySystem() {}

} // namespace vitrano::platform
