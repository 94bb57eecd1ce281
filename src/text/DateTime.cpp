/*
 * Converts between calendar parts and a DateTime, which holds a day count from 1899-12-30 and the
 * milliseconds within that day. Dates pass through days counted from 1970-01-01, with
 * kUnixEpochDay added on the way in and taken off on the way out. fromParts checks its input
 * first, because the calendar arithmetic itself refuses nothing.
 */
#include "text/DateTime.h"

#include <chrono>

#include <ctime>

namespace dvk::text {
namespace {

constexpr int32_t kMsecsPerDay = 86'400'000;
constexpr int64_t kUnixEpochDay = 25'569;  // 1970-01-01 counted from 1899-12-30

// Civil-calendar arithmetic on 400-year eras; exact for negative days too.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d)
{
    // Years run from March here, so the leap day falls at the end. 1970-01-01 becomes year 1969,
    // day 306: era 4, year 369 of it, day 135,080 of the era; 4 * 146,097 + 135,080 - 719,468 = 0.
    y -= m <= 2 ? 1 : 0;
    // Division truncates toward zero, so 399 is taken off a negative year to round down and keep
    // yoe within 0..399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146'097 + doe - 719'468;
}

void civilFromDays(int64_t z, int& year, int& month, int& day)
{
    z += 719'468;
    const int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
    const int64_t doe = z - era * 146'097;
    // Takes out the leap days before dividing by 365. For day 0, doe is 135,080 and yoe 134,991 /
    // 365 = 369, which leads back to 1 January 1970.
    const int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
    month = static_cast<int>(m);
    day = static_cast<int>(d);
}

}  // namespace

bool isLeapYear(int year) noexcept
{
    return std::chrono::year{year}.is_leap();
}

int daysInMonth(int year, int month) noexcept
{
    if (month < 1 || month > 12) {
        return 0;
    }
    const std::chrono::year_month_day_last last{
        std::chrono::year{year},
        std::chrono::month_day_last{std::chrono::month{static_cast<unsigned>(month)}}};
    return static_cast<int>(static_cast<unsigned>(last.day()));
}

bool isValidDate(int year, int month, int day) noexcept
{
    // Tested as int before the casts: chrono's month and day hold small values only, and 257 or -1
    // might otherwise turn into a valid one.
    if (month < 1 || month > 12 || day < 1 || day > 31) {
        return false;
    }
    return std::chrono::year_month_day{std::chrono::year{year},
                                       std::chrono::month{static_cast<unsigned>(month)},
                                       std::chrono::day{static_cast<unsigned>(day)}}
        .ok();
}

std::optional<DateTime> DateTime::fromParts(int year, int month, int day, int hour, int minute, int second,
                                            int msec)
{
    if (year < 1 || year > 9999 || !isValidDate(year, month, day) || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999) {
        return std::nullopt;
    }
    DateTime dt;
    dt.days = static_cast<int32_t>(daysFromCivil(year, month, day) + kUnixEpochDay);
    // At most 86,399,999, well within int32_t; 13:45:30.250 gives 49,530,250.
    dt.msecs = ((hour * 60 + minute) * 60 + second) * 1000 + msec;
    return dt;
}

void DateTime::toParts(int& year, int& month, int& day) const
{
    civilFromDays(int64_t{days} - kUnixEpochDay, year, month, day);
}

void DateTime::toTime(int& hour, int& minute, int& second, int& msec) const
{
    // Negative milliseconds read as midnight, and a full day or more wraps without moving the
    // date: 90,000,000 reads as 01:00.
    const int32_t t = msecs < 0 ? 0 : msecs % kMsecsPerDay;
    msec = t % 1000;
    second = t / 1000 % 60;
    minute = t / 60'000 % 60;
    hour = t / 3'600'000;
}

DateTime systemToday()
{
    // The date in the machine's local time zone, so it changes at local midnight, not at midnight
    // UTC.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    DateTime dt;
    dt.days = static_cast<int32_t>(daysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
                                   kUnixEpochDay);
    return dt;
}

}  // namespace dvk::text
