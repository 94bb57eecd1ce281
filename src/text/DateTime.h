#pragma once
// A calendar date and time of day, exact to the millisecond.
#include <cstdint>
#include <optional>

namespace dvk::text {

struct DateTime {
    int32_t days = 0;   // days since 1899-12-30 (the platform's day zero); may be negative
    int32_t msecs = 0;  // milliseconds since midnight, 0..86'399'999

    // Years 1..9999 of the proleptic Gregorian calendar; nullopt for any part out of range.
    static std::optional<DateTime> fromParts(int year, int month, int day, int hour = 0, int minute = 0,
                                             int second = 0, int msec = 0);
    void toParts(int& year, int& month, int& day) const;
    void toTime(int& hour, int& minute, int& second, int& msec) const;
    bool isMidnight() const { return msecs == 0; }
    friend bool operator==(const DateTime&, const DateTime&) = default;
};

bool isLeapYear(int year) noexcept;
int daysInMonth(int year, int month) noexcept;  // 0 for a month out of 1..12
// The one calendar check of the system: the day exists in that month of that year.
bool isValidDate(int year, int month, int day) noexcept;

// The fixed seam for "today": production passes systemToday(), tests a fixed date.
// Today's local date at time 00:00.
DateTime systemToday();

}  // namespace dvk::text
