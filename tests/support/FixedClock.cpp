/*
 * Converts a calendar day to its local noon through mktime: 2024, 3, 15 becomes tm_year 124,
 * tm_mon 2.
 */
#include "FixedClock.h"

#include <ctime>

namespace dvk::testsupport {

FixedClock::TimePoint FixedClock::localNoon(int year, int month, int day)
{
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = 12;
    // Negative lets mktime work out whether daylight saving applies.
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

}  // namespace dvk::testsupport
