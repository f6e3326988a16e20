/*
 * Reads the wall clock as a local calendar date and time of day with milliseconds, and puts the
 * calling thread to sleep.
 */
#include "platform/DateTime.h"

#include <ctime>
#include <thread>

namespace vitrano::platform {

LocalDateTime SystemClock::now() const {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    // The milliseconds come from the same instant as the seconds, so the two always belong to one
    // reading. For example, 1234567 ms since the epoch gives 567.
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    return {Date::fromYmd(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
            LocalDateTime::msecs(local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(millis))};
}

void SystemClock::sleep(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

} // namespace vitrano::platform
