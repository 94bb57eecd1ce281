#pragma once
// Text forms of numbers and dates as the user sees and types them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/DateTime.h"
#include "text/FormatSettings.h"

namespace dvk::text {

std::string formatInteger(int64_t value);
// General format: the value correctly rounded to 15 significant digits (an exact tie
// away from zero), trailing zeros dropped, the user's decimal separator, no thousands
// separator. Scientific ("1E15", "1,5E-5", "1,23456789012346E20") when the exponent e of
// 0.ddd × 10^e is above 15 or below -3, so 1E15 and 1E-5 are the first scientific powers.
// Zero (also -0) is "0"; not-a-number and the infinities are "NAN", "INF", "-INF".
std::string formatFloat(double value, const FormatSettings& fs);
// Short date, then a space and the long time only when the time is not midnight.
std::string formatDateTime(const DateTime& value, const FormatSettings& fs);

// Blanks (spaces), sign, digits with at most one decimal separator (the user's), an
// optional exponent (E or e, sign, at least one digit), blanks; at least one mantissa
// digit. A value too large for a double is refused; one too small becomes zero.
std::optional<double> parseFloat(std::string_view text, const FormatSettings& fs);
// Date in the order of day, month and year of the short date format with the date
// separator; two numbers take today's year. A year of one or two digits falls in the
// hundred years from 50 years before today's year (in 2025: 75..99 → 1975..1999,
// 00..74 → 2000..2074); three or four digits are taken as written. An optional time
// h:n[:s[.z]] follows after a blank, with an optional AM/PM designator (the user's or
// the English one). Invalid dates and times give nullopt.
std::optional<DateTime> parseDateTime(std::string_view text, const FormatSettings& fs, const DateTime& today);

// The system's error texts for the two parsers.
std::string invalidFloatMessage(std::string_view text, std::string_view fieldName);
std::string invalidDateTimeMessage(std::string_view text);

}  // namespace dvk::text
