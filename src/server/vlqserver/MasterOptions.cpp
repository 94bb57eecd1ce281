/*
 * Reads the options that import and export share. Both functions throw UsageError for a bad value,
 * so callers get a company number or a separator that is a point or a comma.
 */
#include "server/vlqserver/MasterOptions.h"

#include <limits>

namespace velquora::vlqserver {

int32_t requiredCompany(const Arguments& arguments)
{
    auto company = arguments.count("company", std::numeric_limits<int32_t>::max());
    if (!company) throw UsageError("--company N is required (the id that company list shows)");
    return *company;
}

char decimalSeparator(const Arguments& arguments)
{
    const std::string value = arguments.option("decimal").value_or(".");
    if (value != "." && value != ",") throw UsageError("--decimal takes . or , not '" + value + "'");
    return value.front();
}

}  // namespace velquora::vlqserver
