#pragma once

#include "platform/DateTime.h"

namespace vitrano::schedule {

// 16:00:00, whatever the user's locale.
inline constexpr std::int32_t kBackupTime = platform::LocalDateTime::msecs(16, 0, 0);

// Whether the time of day has reached the backup time (16:00:00.000 itself counts).
constexpr bool backupTimeReached(std::int32_t msecsOfDay) {
    return msecsOfDay >= kBackupTime;
}

// Whether the stored next backup date is due today: today's date, or an earlier one that a day
// with the computer off left behind. The empty date is never due.
constexpr bool backupDateDue(platform::Date stored, platform::Date today) {
    return !stored.isEmpty() && stored <= today;
}

} // namespace vitrano::schedule
