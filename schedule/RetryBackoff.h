#pragma once

#include "platform/DateTime.h"

#include <optional>

namespace vitrano::schedule {

// Keeps a persistent failure from redoing a whole backup at every check: after a failed automatic
// run the next attempt waits 1 minute, then 2, 4, ... up to 30 minutes. A success, a new day or a
// forced run starts afresh.
class RetryBackoff {
public:
    static constexpr std::int32_t kFirstWaitMs = 60 * 1000;
    static constexpr std::int32_t kLongestWaitMs = 30 * 60 * 1000;

    void failed(const platform::LocalDateTime& when);
    void reset() { failedOn_.reset(), waitMs_ = 0; }

    // Whether an automatic run may start now; a new day lets it and starts afresh.
    bool allows(const platform::LocalDateTime& now);
    // The time of day from which the next automatic attempt may start, while one is held back.
    std::optional<std::int32_t> nextAttemptMsecs() const {
        return failedOn_ ? std::optional<std::int32_t>(nextMsecs_) : std::nullopt;
    }

private:
    std::optional<platform::Date> failedOn_;
    std::int32_t nextMsecs_ = 0;
    std::int32_t waitMs_ = 0;
};

} // namespace vitrano::schedule
