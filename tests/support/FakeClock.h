/*
 * A test clock that implements platform::Clock and moves only when told to. now() returns the
 * stored time; set() jumps to a given day and time; advance() moves it forward across midnight.
 * sleep() returns at once, adding the duration to the public slept total and then advancing the
 * clock by it, so code that waits sees time pass without any real delay.
 */
#pragma once

#include "platform/DateTime.h"

namespace vitrano::testing {

// A clock that stands still until the test moves it; sleeping moves it forward at once.
class FakeClock final : public platform::Clock {
public:
    // The default start is a fixed day at 09:00, so tests that do not choose a time still get the
    // same time on every run.
    explicit FakeClock(platform::LocalDateTime start = {platform::Date::fromYmd(2026, 12, 10),
                                                        platform::LocalDateTime::msecs(9, 0, 0)})
        : now_(start) {}

    platform::LocalDateTime now() const override { return now_; }
    void sleep(std::chrono::milliseconds duration) override {
        // Totals every sleep call, so a test can check how long the code under test would have
        // waited.
        slept += duration;
        advance(static_cast<int>(duration.count()));
    }

    void set(platform::Date date, int hours, int minutes, int seconds = 0) {
        now_ = {date, platform::LocalDateTime::msecs(hours, minutes, seconds)};
    }
    // Adds the milliseconds to the time of day, then splits the sum into whole days and the rest.
    // For example, at 23:00 (82,800,000 ms) advancing 7,200,000 gives 90,000,000, which is one day
    // plus 3,600,000, so the result is 01:00 on the next date.
    void advance(int milliseconds) {
        constexpr int day = 24 * 60 * 60 * 1000;
        const long long total = static_cast<long long>(now_.msecsOfDay) + milliseconds;
        now_.date = now_.date.addDays(static_cast<int>(total / day));
        now_.msecsOfDay = static_cast<int>(total % day);
    }

    std::chrono::milliseconds slept{0};

private:
    platform::LocalDateTime now_;
};

} // namespace vitrano::testing
