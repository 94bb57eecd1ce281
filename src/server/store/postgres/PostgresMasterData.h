#pragma once
// Master data on a PostgreSQL database, through a connection of its own.
#include <memory>
#include <string>

#include "server/store/MasterData.h"

namespace velquora::store::postgres {

// Throws StoreError when the database cannot be reached, has no Velquora tables, or the
// URL carries a password.
std::unique_ptr<MasterData> openPostgresMasterData(const std::string& url);

}  // namespace velquora::store::postgres
