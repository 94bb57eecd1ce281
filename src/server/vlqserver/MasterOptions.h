#pragma once
// Options the master data commands share.
#include <cstdint>

#include "server/vlqserver/Arguments.h"

namespace velquora::vlqserver {

// --company N: a company id, as `company add` prints it and `company list` shows it.
int32_t requiredCompany(const Arguments& arguments);
// --decimal . or , (default .).
char decimalSeparator(const Arguments& arguments);

}  // namespace velquora::vlqserver
