#pragma once
// Master data on a SQLite database file, through a connection of its own.
#include <memory>
#include <string>

#include "server/store/MasterData.h"

namespace velquora::store::sqlite {

// Throws StoreError when the file cannot be opened or has no Velquora tables.
std::unique_ptr<MasterData> openSqliteMasterData(const std::string& path);

}  // namespace velquora::store::sqlite
