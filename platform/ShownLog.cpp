/*
 * Writes each shown item as one line on standard error, stamped with the local time and flushed at
 * once.
 */
#include "platform/ShownLog.h"

#include "platform/DateTime.h"

#include <cstdio>

namespace vitrano::platform {

void logShown(const std::string& kind, const std::string& text) {
    const LocalDateTime now = SystemClock().now();
    // Example: a msecsOfDay of 45,296,000 gives 45,296 seconds, printed as 12:34:56.
    const int seconds = now.msecsOfDay / 1000;
    std::fprintf(stderr, "%04d-%02d-%02d %02d:%02d:%02d %s: %s\n", now.date.year(), now.date.month(),
                 now.date.day(), seconds / 3600, seconds / 60 % 60, seconds % 60, kind.c_str(), text.c_str());
    std::fflush(stderr);
}

} // namespace vitrano::platform
