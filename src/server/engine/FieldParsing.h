#pragma once
// Parsing the values of a command's fields as clients write them (ids, amounts, dates).
#include <cstdint>
#include <optional>
#include <string_view>

#include "server/store/Store.h"

namespace velquora::engine {

// A 32-bit integer in decimal, optional sign, blanks around allowed.
std::optional<int32_t> parseId(std::string_view text);

// Amounts: store::parseDecimal (Decimal.h), exact at their column's scale.

// A date with an optional time:
//   d/M/yyyy or dd/MM/yyyy (also with '.' or '-'), then optionally h:mm[:ss] and an
//   AM/PM marker (AM, PM, πμ, μμ in either case);
//   yyyy-MM-dd, then optionally ' ' or 'T' and HH:mm[:ss].
// Years 1900 to 9999, checked against the calendar.
std::optional<store::Timestamp> parseDocumentDate(std::string_view text);

}  // namespace velquora::engine
