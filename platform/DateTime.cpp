/*
 * Converts between calendar dates and the Julian day numbers that Date holds. The year, month and
 * day, and the text, are each worked out again from the day number on every call.
 */
#include "platform/DateTime.h"

#include <cstdio>

namespace vitrano::platform {
namespace {

struct Ymd {
    int year, month, day;
};

// Gregorian calendar from a Julian day number (Richards' algorithm), in 64 bits: a table file can
// hold any 32-bit day number, and the sums below pass the 32-bit range near its top.
Ymd civilFromJulianDay(std::int32_t julianDay) {
    const long long jd = julianDay;
    const long long f = jd + 1401 + (((4 * jd + 274277) / 146097) * 3) / 4 - 38;
    const long long e = 4 * f + 3;
    const long long g = (e % 1461) / 4;
    const long long h = 5 * g + 2;
    const int day = static_cast<int>((h % 153) / 5 + 1);
    const int month = static_cast<int>(((h / 153 + 2) % 12) + 1);
    const int year = static_cast<int>(e / 1461 - 4716 + (12 + 2 - month) / 12);
    return {year, month, day};
}

} // namespace

Date Date::fromYmd(int year, int month, int day) {
    // a is 1 for January and February, so the year is counted from March and the leap day falls at
    // its end. For example, 1 January 2000 gives y = 6799, m = 10 and jd = 2451545.
    const int a = (14 - month) / 12;
    const long long y = year + 4800LL - a;
    const int m = month + 12 * a - 3;
    const long long jd = day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
    return Date(static_cast<std::int32_t>(jd));
}

std::optional<Date> Date::fromText(std::string_view text) {
    int day = 0, month = 0, year = 0;
    char slash1 = 0, slash2 = 0, extra = 0;
    // The size of 10 rules out "1/2/2026". A count of 5 means nothing followed the year, because
    // any extra character would be read into extra and give 6.
    if (text.size() != 10 ||
        std::sscanf(std::string(text).c_str(), "%2d%c%2d%c%4d%c", &day, &slash1, &month, &slash2, &year,
                    &extra) != 5 ||
        slash1 != '/' || slash2 != '/' || month < 1 || month > 12 || day < 1 || year < 1)
        return std::nullopt;
    const Date date = fromYmd(year, month, day);
    // The formula rolls an impossible day forward, so 31/04/2026 comes back as 1 May. Comparing
    // the day and the month rejects it.
    if (date.day() != day || date.month() != month)
        return std::nullopt;
    return date;
}

int Date::year() const {
    return civilFromJulianDay(julianDay_).year;
}
int Date::month() const {
    return civilFromJulianDay(julianDay_).month;
}
int Date::day() const {
    return civilFromJulianDay(julianDay_).day;
}

std::string Date::text() const {
    if (isEmpty())
        return {};
    const Ymd d = civilFromJulianDay(julianDay_);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d/%02d/%04d", d.day, d.month, d.year);
    return buffer;
}

std::string hourMinuteText(std::int32_t msecsOfDay) {
    char text[16]; // room for any int the compiler cannot rule out
    // The modulo wraps past midnight. 90,000,000 ms is 1500 minutes, which wraps to 60 and gives
    // "01:00".
    const int minutes = msecsOfDay / 60000 % (24 * 60);
    std::snprintf(text, sizeof text, "%02d:%02d", minutes / 60, minutes % 60);
    return text;
}

} // namespace vitrano::platform
