#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vitrano::platform {

// A calendar day, held as its Julian day number (the ADT tables' own form of a date).
// Julian day 0 stands for the empty date.
class Date {
public:
    constexpr Date() = default;
    static constexpr Date fromJulianDay(std::int32_t julianDay) { return Date(julianDay); }
    static Date fromYmd(int year, int month, int day);
    // "dd/MM/yyyy" as a date; none when the text is no such date (31/04/2026, 1/2/2026).
    static std::optional<Date> fromText(std::string_view text);

    constexpr bool isEmpty() const { return julianDay_ == 0; }
    constexpr std::int32_t julianDay() const { return julianDay_; }
    int year() const;
    int month() const;
    int day() const;
    constexpr Date addDays(int days) const { return Date(julianDay_ + days); }

    // "dd/MM/yyyy"; the empty text for the empty date.
    std::string text() const;

    constexpr auto operator<=>(const Date&) const = default;

private:
    constexpr explicit Date(std::int32_t julianDay) : julianDay_(julianDay) {}
    std::int32_t julianDay_ = 0;
};

// The local wall clock: today's date and the time of day.
struct LocalDateTime {
    Date date;
    std::int32_t msecsOfDay = 0;

    static constexpr std::int32_t msecs(int hours, int minutes, int seconds, int millis = 0) {
        return ((hours * 60 + minutes) * 60 + seconds) * 1000 + millis;
    }
};

// "HH:MM" of a time of day; past midnight shows as the next day's time.
std::string hourMinuteText(std::int32_t msecsOfDay);

// The system clock and the blocking pause, replaced by a controllable clock in tests.
class Clock {
public:
    virtual ~Clock() = default;
    virtual LocalDateTime now() const = 0;
    virtual void sleep(std::chrono::milliseconds duration) = 0;
};

class SystemClock final : public Clock {
public:
    LocalDateTime now() const override;
    void sleep(std::chrono::milliseconds duration) override;
};

} // namespace vitrano::platform
