/*
 * Holds back automatic runs after failures: each failure doubles the wait, 1, 2, then 4 minutes,
 * up to 30.
 */
#include "schedule/RetryBackoff.h"

#include <algorithm>

namespace vitrano::schedule {

void RetryBackoff::failed(const platform::LocalDateTime& when) {
    waitMs_ = waitMs_ == 0 ? kFirstWaitMs : std::min(waitMs_ * 2, kLongestWaitMs);
    failedOn_ = when.date;
    nextMsecs_ = when.msecsOfDay + waitMs_; // past midnight: the new day starts afresh anyway
}

bool RetryBackoff::allows(const platform::LocalDateTime& now) {
    // A failure from an earlier day no longer holds runs back.
    if (failedOn_ && now.date != *failedOn_)
        reset();
    return !failedOn_ || now.msecsOfDay >= nextMsecs_;
}

} // namespace vitrano::schedule
