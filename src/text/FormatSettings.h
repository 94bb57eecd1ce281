#pragma once
// The user's formats, read once at start-up and passed explicitly; no global locale.
#include <string>

namespace dvk::text {

// Pattern letters (case does not matter): d dd day; m mm month, or minutes right after an
// hour; n nn minutes; yy two-digit year, yyyy (three or more y) the full year; h hh hour;
// s ss second; z zzz millisecond; AMPM the designators below, AM/PM and A/P as written,
// any of them making the hour 12-hour. '/' is the date separator, ':' the time separator,
// text in '…' or "…" is copied, anything else is copied as it stands.
// Every text here is in the ANSI code page.
struct FormatSettings {
    char decimalSeparator = '.';
    char dateSeparator = '/';
    char timeSeparator = ':';
    std::string shortDateFormat = "d/M/yyyy";
    std::string longTimeFormat = "hh:nn:ss";
    std::string timeAmString = "AM";
    std::string timePmString = "PM";

    // A Greek system's defaults: decimal comma, d/M/yyyy, "h:nn:ss AMPM" with "πμ"/"μμ".
    static FormatSettings greek();
    // '.' separators and the defaults above, for tests and for text that must not
    // depend on the user.
    static FormatSettings invariant();
};

}  // namespace dvk::text
