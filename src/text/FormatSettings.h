#pragma once
// The user's formats, read once at start-up and passed explicitly; no global locale.
#include <string>

namespace dvk::text {

struct FormatSettings {
    char decimalSeparator = '.';
    char dateSeparator = '/';
    char timeSeparator = ':';
    std::string shortDateFormat = "d/M/yyyy";   // platform pattern letters: d dd M MM yy yyyy, '/' = dateSeparator
    std::string longTimeFormat = "hh:nn:ss";     // h hh n nn s ss z zzz, ':' = timeSeparator, AM/PM

    // The Greek system's defaults (decimal comma, d/M/yyyy, h:nn:ss AM/PM as "πμ"/"μμ").
    static FormatSettings greek();
    // '.' separators, for tests and for text that must not depend on the user.
    static FormatSettings invariant();
};

}  // namespace dvk::text
