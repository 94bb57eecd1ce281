/*
 * Builds two ready sets of formats: a Greek one with a decimal comma and 12-hour time, and the
 * struct's own defaults.
 */
#include "text/FormatSettings.h"

namespace dvk::text {

FormatSettings FormatSettings::greek()
{
    FormatSettings fs;
    fs.decimalSeparator = ',';
    fs.dateSeparator = '/';
    fs.timeSeparator = ':';
    fs.shortDateFormat = "d/M/yyyy";
    fs.longTimeFormat = "h:nn:ss AMPM";
    fs.timeAmString = "\xF0\xEC";  // πμ in 1253
    fs.timePmString = "\xEC\xEC";  // μμ
    return fs;
}

FormatSettings FormatSettings::invariant()
{
    return FormatSettings{};
}

}  // namespace dvk::text
