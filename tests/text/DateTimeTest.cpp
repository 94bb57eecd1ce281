/*
 * Checks a date and time kept as a day count plus the milliseconds of the day, and its conversion
 * to and from text. The first tests fix the calendar itself: which parts are accepted, which day
 * is zero, and that day counts turn back into the right parts. The later ones write and read text
 * under given format settings, and the last feeds written text back to the parser. Values come
 * from at() and custom settings from withFormats(), so a break in fromParts shows up in nearly all
 * the tests.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "text/ValueText.h"

namespace dvk::text {
namespace {

// Builds a value from parts that must be valid. The check is a non-fatal EXPECT, as a fatal one
// cannot be used in a function that returns a value; bad parts therefore fail the test but still
// yield a default DateTime.
DateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    const auto dt = DateTime::fromParts(y, mo, d, h, mi, s, ms);
    EXPECT_TRUE(dt.has_value());
    return dt.value_or(DateTime{});
}

TEST(DateTime, FromPartsValidatesEveryPart)
{
    struct Row {
        const char* name;
        int y, mo, d, h, mi, s, ms;
        bool valid;
    };
    // Each refused row has a single part out of range, so a failure points to one check. Years run
    // from 1 to 9999. A year divisible by 100 has a leap day only if 400 divides it too, hence
    // 2000 but not 1900.
    const Row rows[] = {
        {"ordinary", 2024, 3, 15, 13, 45, 30, 500, true},
        {"leap day", 2024, 2, 29, 0, 0, 0, 0, true},
        {"leap day of a 400th year", 2000, 2, 29, 0, 0, 0, 0, true},
        {"no leap day in a 100th year", 1900, 2, 29, 0, 0, 0, 0, false},
        {"no leap day in a common year", 2023, 2, 29, 0, 0, 0, 0, false},
        {"31 February", 2024, 2, 31, 0, 0, 0, 0, false},
        {"31 April", 2024, 4, 31, 0, 0, 0, 0, false},
        {"day zero", 2024, 1, 0, 0, 0, 0, 0, false},
        {"month zero", 2024, 0, 1, 0, 0, 0, 0, false},
        {"month thirteen", 2024, 13, 1, 0, 0, 0, 0, false},
        {"first year", 1, 1, 1, 0, 0, 0, 0, true},
        {"year zero", 0, 12, 31, 0, 0, 0, 0, false},
        {"last year", 9999, 12, 31, 23, 59, 59, 999, true},
        {"year 10000", 10000, 1, 1, 0, 0, 0, 0, false},
        {"hour 24", 2024, 1, 1, 24, 0, 0, 0, false},
        {"minute 60", 2024, 1, 1, 0, 60, 0, 0, false},
        {"second 60", 2024, 1, 1, 0, 0, 60, 0, false},
        {"msec 1000", 2024, 1, 1, 0, 0, 0, 1000, false},
        {"negative hour", 2024, 1, 1, -1, 0, 0, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DateTime::fromParts(row.y, row.mo, row.d, row.h, row.mi, row.s, row.ms).has_value(),
                  row.valid);
    }
}

TEST(DateTime, CountsDaysFromThePlatformsDayZero)
{
    struct Row {
        const char* name;
        int y, mo, d;
        int32_t days;
    };
    // 31 December 1899 is day 1, so 1 January 1900 is day 2. Adding 31 days of January and 28 of
    // February gives 61 for 1 March; counting a leap day in 1900 would give 62. Days before day
    // zero are negative.
    const Row rows[] = {
        {"day zero", 1899, 12, 30, 0},       {"day before", 1899, 12, 29, -1},
        {"1900-01-01", 1900, 1, 1, 2},       {"1900-03-01 (no 29 February 1900)", 1900, 3, 1, 61},
        {"2000-01-01", 2000, 1, 1, 36526},   {"first day", 1, 1, 1, -693593},
        {"last day", 9999, 12, 31, 2958465},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(at(row.y, row.mo, row.d).days, row.days);
    }
    // 13 hours are 46,800,000 ms, 45 minutes 2,700,000 and 30 seconds 30,000; with the 250 that
    // makes 49,530,250.
    EXPECT_EQ(at(2024, 1, 1, 13, 45, 30, 250).msecs, 49'530'250);
}

// Walks the whole supported range, day by day, beside a calendar that is only ever stepped
// forward. A wrong conversion thus shows on the first day it happens, and the test stops there
// instead of reporting every later day.
TEST(DateTime, EveryDayConvertsBackToItsParts)
{
    DateTime dt;
    int y = 1, mo = 1, d = 1;
    for (dt.days = -693593; dt.days <= 2958465; ++dt.days) {
        int gy = 0, gm = 0, gd = 0;
        dt.toParts(gy, gm, gd);
        if (gy != y || gm != mo || gd != d) {
            FAIL() << "day " << dt.days << " gave " << gy << "-" << gm << "-" << gd << ", expected " << y
                   << "-" << mo << "-" << d;
        }
        // After 31 December 2023, d becomes 32 and falls back to 1, then mo becomes 13 and falls
        // back to 1, and y moves to 2024. The comma keeps both assignments under the inner if.
        if (++d > daysInMonth(y, mo)) {
            d = 1;
            if (++mo > 12) mo = 1, ++y;
        }
    }
}

TEST(DateTime, SystemTodayIsTodaysLocalDateAtMidnight)
{
    const std::time_t now = std::time(nullptr);
    // tm_year counts from 1900 and tm_mon from 0, so both are shifted before they go to at().
    std::tm local{};
    localtime_r(&now, &local);
    const DateTime today = systemToday();
    EXPECT_TRUE(today.isMidnight());
    int y = 0, m = 0, d = 0;
    today.toParts(y, m, d);
    // a midnight between the two readings moves the date by one day at most
    const DateTime expected = at(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    EXPECT_LE(std::abs(today.days - expected.days), 1);
}

// Starts from the Greek settings and replaces three fields; the designators and whatever else the
// settings hold stay Greek. A row that expects Greek or English marks depends on this.
FormatSettings withFormats(std::string shortDate, char dateSep, std::string longTime)
{
    FormatSettings fs = FormatSettings::greek();
    fs.shortDateFormat = std::move(shortDate);
    fs.dateSeparator = dateSep;
    fs.longTimeFormat = std::move(longTime);
    return fs;
}

TEST(FormatDateTime, ShortDateThenLongTimeUnlessMidnight)
{
    struct Row {
        const char* name;
        FormatSettings fs;
        DateTime value;
        std::string text;
    };
    const FormatSettings greek = FormatSettings::greek();
    // In a date format '/' stands for the user's separator, so dd/MM/yy with a dot gives 02.01.09,
    // while a '-' is copied as it is. The 12-hour clock shows hour 0 as 12 and hour 13 as 1. The
    // time is left out only when the milliseconds of the day are zero: one millisecond past
    // midnight still prints 12:00:00, although the printed time looks like midnight.
    const Row rows[] = {
        {"greek date at midnight", greek, at(2024, 3, 5), "5/3/2024"},
        {"greek date with afternoon time", greek, at(2024, 3, 5, 13, 7, 9), "5/3/2024 1:07:09 \xEC\xEC"},
        {"greek morning designator", greek, at(2024, 3, 5, 9, 30), "5/3/2024 9:30:00 \xF0\xEC"},
        {"half past midnight is 12 before noon", greek, at(2024, 3, 5, 0, 30), "5/3/2024 12:30:00 \xF0\xEC"},
        {"noon is 12 after noon", greek, at(2024, 3, 5, 12, 0), "5/3/2024 12:00:00 \xEC\xEC"},
        {"one millisecond past midnight shows the time", greek, at(2024, 3, 5, 0, 0, 0, 1),
         "5/3/2024 12:00:00 \xF0\xEC"},
        {"padded two-digit year with dots", withFormats("dd/MM/yy", '.', "HH:nn:ss.zzz"),
         at(2009, 1, 2, 3, 4, 5, 6), "02.01.09 03:04:05.006"},
        {"year first", withFormats("yyyy/MM/dd", '-', "hh:nn"), at(987, 11, 30, 23, 59), "0987-11-30 23:59"},
        {"m after h is minutes", withFormats("d/m/yyyy", '/', "h:mm"), at(2024, 7, 8, 6, 5), "8/7/2024 6:05"},
        {"written designators keep their case", withFormats("d/M/yyyy", '/', "h:nn am/pm"),
         at(2024, 7, 8, 18, 5), "8/7/2024 6:05 pm"},
        {"one-letter designators", withFormats("d/M/yyyy", '/', "h:nn A/P"), at(2024, 7, 8, 6, 5),
         "8/7/2024 6:05 A"},
        {"quoted text is copied", withFormats("d 'of' M, yyyy", '/', "h\"h\"nn"), at(2024, 7, 8, 6, 5),
         "8 of 7, 2024 6h05"},
        {"unknown letters are copied", withFormats("d-M-yyyy", '/', "hh:nn:ss"), at(2024, 7, 8), "8-7-2024"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(formatDateTime(row.value, row.fs), row.text);
    }
}

TEST(ParseDateTime, ReadsTheUsersOrderAndSeparators)
{
    // A fixed day keeps the results independent of the clock. It supplies a missing year, and it
    // places two-digit years between 1975 and 2074: 74 reads as 2074, 75 as 1975.
    const DateTime today = at(2025, 6, 15);
    struct Row {
        const char* name;
        FormatSettings fs;
        std::string text;
        std::optional<DateTime> value;
    };
    const FormatSettings greek = FormatSettings::greek();
    // The order of day, month and year in the short date format decides how the numbers are read,
    // so 3/5 is 5 March here and 5/3 is the same day under the Greek settings.
    const FormatSettings mdy = withFormats("M/d/yyyy", '/', "h:nn:ss AMPM");
    const FormatSettings ymd = withFormats("yyyy-MM-dd", '-', "HH:nn:ss");
    // With a designator, hour 12 counts as 0 and the afternoon adds 12: 12:10 AM is 0:10, 2:30 PM
    // is 14:30, 12:10 PM stays 12:10, and hour 13 is refused. Milliseconds are a plain number, not
    // a fraction, so ",25" means 25 and not 250. A date without a year is checked in today's year,
    // which is why 29/2 fails in 2025. The whole text must be used up; anything left over gives no
    // value.
    const Row rows[] = {
        {"full date", greek, "5/3/2024", at(2024, 3, 5)},
        {"padded numbers", greek, "05/03/2024", at(2024, 3, 5)},
        {"blanks around", greek, "  5/3/2024  ", at(2024, 3, 5)},
        {"two numbers take today's year", greek, "5/3", at(2025, 3, 5)},
        {"two-digit year in the near past", greek, "5/3/99", at(1999, 3, 5)},
        {"two-digit year in the near future", greek, "5/3/74", at(2074, 3, 5)},
        {"two-digit year just out of the window", greek, "5/3/75", at(1975, 3, 5)},
        {"one-digit year", greek, "5/3/7", at(2007, 3, 5)},
        {"three-digit year is taken as written", greek, "5/3/999", at(999, 3, 5)},
        {"hours and minutes", greek, "5/3/2024 14:30", at(2024, 3, 5, 14, 30)},
        {"seconds and milliseconds", greek, "5/3/2024 14:30:15.250", at(2024, 3, 5, 14, 30, 15, 250)},
        {"milliseconds after the decimal comma", greek, "5/3/2024 14:30:15,25",
         at(2024, 3, 5, 14, 30, 15, 25)},
        {"greek afternoon designator", greek, "5/3/2024 2:30:00 \xEC\xEC", at(2024, 3, 5, 14, 30)},
        {"greek designator in capitals", greek, "5/3/2024 2:30 \xCC\xCC", at(2024, 3, 5, 14, 30)},
        {"english designator", greek, "5/3/2024 2:30 pm", at(2024, 3, 5, 14, 30)},
        {"twelve before noon is midnight", greek, "5/3/2024 12:10 AM", at(2024, 3, 5, 0, 10)},
        {"twelve after noon is noon", greek, "5/3/2024 12:10 PM", at(2024, 3, 5, 12, 10)},
        {"designator without a blank", greek, "5/3/2024 2:30PM", at(2024, 3, 5, 14, 30)},
        {"month first", mdy, "3/5/2024", at(2024, 3, 5)},
        {"month first, two numbers", mdy, "3/5", at(2025, 3, 5)},
        {"year first", ymd, "2024-03-05 08:00:00", at(2024, 3, 5, 8)},
        {"year first, two numbers are month and day", ymd, "03-05", at(2025, 3, 5)},
        {"year first, two-digit year", ymd, "24-03-05", at(2024, 3, 5)},
        {"31 February", greek, "31/2/2024", std::nullopt},
        {"29 February of a common year", greek, "29/2/2023", std::nullopt},
        {"29 February without a year in a common year", greek, "29/2", std::nullopt},
        {"month 13", greek, "1/13/2024", std::nullopt},
        {"year zero", greek, "1/1/0000", std::nullopt},
        {"one number", greek, "5", std::nullopt},
        {"four numbers", greek, "5/3/2024/1", std::nullopt},
        {"empty", greek, "", std::nullopt},
        {"blanks only", greek, "  ", std::nullopt},
        {"another separator", greek, "5.3.2024", std::nullopt},
        {"trailing separator", greek, "5/3/", std::nullopt},
        {"five-digit year", greek, "5/3/20245", std::nullopt},
        {"sign", greek, "-5/3/2024", std::nullopt},
        {"letters after the date", greek, "5/3/2024x", std::nullopt},
        {"time without a blank", greek, "5/3/202414:30", std::nullopt},
        {"hour without minutes", greek, "5/3/2024 14", std::nullopt},
        {"hour 24", greek, "5/3/2024 24:00", std::nullopt},
        {"minute 60", greek, "5/3/2024 10:60", std::nullopt},
        {"second 60", greek, "5/3/2024 10:59:60", std::nullopt},
        {"afternoon hour with a designator", greek, "5/3/2024 13:00 PM", std::nullopt},
        {"unknown designator", greek, "5/3/2024 1:00 XM", std::nullopt},
        {"junk after the time", greek, "5/3/2024 1:00:00 x", std::nullopt},
        {"milliseconds without digits", greek, "5/3/2024 1:00:00.", std::nullopt},
        {"huge number", greek, "99999999999999999999/3/2024", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both sides are optionals, so one comparison covers a refusal as well as a value.
        EXPECT_EQ(parseDateTime(row.text, row.fs, today), row.value);
    }
}

// Writing and then reading under the same settings must give the same value, whatever the order of
// the date, the separator or the clock.
TEST(ParseDateTime, ReadsBackWhatFormatWrites)
{
    const DateTime today = at(2025, 6, 15);
    const FormatSettings settings[] = {FormatSettings::greek(), FormatSettings::invariant(),
                                       withFormats("yyyy/MM/dd", '-', "h:nn:ss AM/PM"),
                                       withFormats("MM/dd/yyyy", '.', "hh:nn:ss.zzz")};
    // None of these has milliseconds, since a format that leaves them out would lose them. Year 1
    // is written 0001 under yyyy and must not be moved to 2001 like a short year. Noon and
    // 23:59:59 need the designator to survive a 12-hour format.
    const DateTime values[] = {at(2024, 3, 5), at(2024, 12, 31, 23, 59, 59), at(1, 1, 1, 0, 0, 1),
                               at(9999, 12, 31, 12, 0, 0)};
    for (const FormatSettings& fs : settings) {
        for (const DateTime& v : values) {
            const std::string text = formatDateTime(v, fs);
            SCOPED_TRACE(text);
            EXPECT_EQ(parseDateTime(text, fs, today), v);
        }
    }
}

}  // namespace
}  // namespace dvk::text
