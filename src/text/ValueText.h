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
// General format, 15 significant digits; scientific when the exponent is above 15 or
// below -3; the user's decimal separator; no thousands separator.
std::string formatFloat(double value, const FormatSettings& fs);
// Short date, then a space and the long time only when the time is not midnight.
std::string formatDateTime(const DateTime& value, const FormatSettings& fs);

// Blanks, sign, digits with at most one decimal separator, optional exponent, blanks.
std::optional<double> parseFloat(std::string_view text, const FormatSettings& fs);
// Date in the order of the short date format with the date separator; two numbers take
// today's year; an optional time follows.
std::optional<DateTime> parseDateTime(std::string_view text, const FormatSettings& fs, const DateTime& today);

// The system's error texts for the two parsers.
std::string invalidFloatMessage(std::string_view text, std::string_view fieldName);
std::string invalidDateTimeMessage(std::string_view text);

}  // namespace dvk::text
