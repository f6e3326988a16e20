/*
 * Gives the agent the computer's local date and time, to the millisecond, and a blocking sleep.
 */
#include "platform/DateTime.h"

#include <windows.h>
#include <thread>

namespace vitrano::platform {

LocalDateTime SystemClock::now() const {
    SYSTEMTIME local{};
    GetLocalTime(&local);
    // Local time follows the computer's time zone and daylight saving.
    return {Date::fromYmd(local.wYear, local.wMonth, local.wDay),
            LocalDateTime::msecs(local.wHour, local.wMinute, local.wSecond, local.wMilliseconds)};
}

void SystemClock::sleep(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

} // namespace vitrano::platform
