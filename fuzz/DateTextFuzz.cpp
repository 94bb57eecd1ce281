// Date texts as a user types them, under several users' formats, and the text form of any
// date read back: formatDateTime -> parseDateTime must give a date with the same text form.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "Check.h"
#include "text/ValueText.h"

namespace {

using dvk::fuzz::check;
using dvk::text::DateTime;
using dvk::text::FormatSettings;

struct Formats {
    FormatSettings fs;
    bool fullYear;  // two-digit years do not survive a round trip: 1950 reads back as 2050
};

FormatSettings custom(char dateSeparator, const char* shortDate, const char* longTime)
{
    FormatSettings fs = FormatSettings::invariant();
    fs.dateSeparator = dateSeparator;
    fs.shortDateFormat = shortDate;
    fs.longTimeFormat = longTime;
    return fs;
}

FormatSettings greekDesignators(FormatSettings fs)
{
    fs.timeAmString = "\xF0\xEC";
    fs.timePmString = "\xEC\xEC";
    return fs;
}

// The input's first byte picks one (its value modulo the count): 'A' is the first.
const std::array<Formats, 5>& allFormats()
{
    static const std::array<Formats, 5> formats{{
        {FormatSettings::invariant(), true},
        {FormatSettings::greek(), true},
        {greekDesignators(custom('-', "yyyy/mm/dd", "h:nn:ss AMPM")), true},
        {custom('.', "dd/mm/yy", "hh:nn:ss.zzz"), false},
        {custom('/', "M/d/yyyy", "h:nn AM/PM"), true},
    }};
    return formats;
}

bool isValid(const DateTime& value)
{
    int year, month, day, hour, minute, second, msec;
    value.toParts(year, month, day);
    value.toTime(hour, minute, second, msec);
    const auto rebuilt = DateTime::fromParts(year, month, day, hour, minute, second, msec);
    return rebuilt && *rebuilt == value;
}

// The text form keeps the day and the time to the format's precision (a minute at worst),
// and reading it shows the same text again. The text need not match the value's own form
// exactly: a time of a few milliseconds past midnight still shows as " 00:00:00".
void checkReadsBack(const DateTime& value, const Formats& formats, const DateTime& today)
{
    const std::string shown = dvk::text::formatDateTime(value, formats.fs);
    if (!formats.fullYear) return;
    const auto back = dvk::text::parseDateTime(shown, formats.fs, today);
    check(back.has_value(), "a date's own text form is refused", shown);
    check(back->days == value.days && back->msecs <= value.msecs && value.msecs - back->msecs < 60'000,
          "a date's text form reads back to another date or time", shown);
    const std::string again = dvk::text::formatDateTime(*back, formats.fs);
    const auto backAgain = dvk::text::parseDateTime(again, formats.fs, today);
    check(backAgain && *backAgain == *back, "a date read from text shows as a text that reads back the same",
          again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const Formats& formats = allFormats()[data[0] % allFormats().size()];
    const std::string_view typed(reinterpret_cast<const char*>(data + 1), size - 1);
    const DateTime today = *DateTime::fromParts(2025, 6, 15);

    if (const auto value = dvk::text::parseDateTime(typed, formats.fs, today)) {
        check(isValid(*value), "a parsed date lies in years 1..9999 with a time of day");
        checkReadsBack(*value, formats, today);
    }
    if (typed.size() >= 8) {
        // Any day of years 1..9999 and any millisecond of the day.
        constexpr int64_t kFirstDay = -693'593, kLastDay = 2'958'465, kMsecsPerDay = 86'400'000;
        uint32_t day, msec;
        std::memcpy(&day, typed.data(), 4);
        std::memcpy(&msec, typed.data() + 4, 4);
        DateTime value;
        value.days = static_cast<int32_t>(kFirstDay + day % (kLastDay - kFirstDay + 1));
        value.msecs = static_cast<int32_t>(msec % kMsecsPerDay);
        check(isValid(value), "the day range is years 1..9999");
        checkReadsBack(value, formats, today);
    }
    return 0;
}
