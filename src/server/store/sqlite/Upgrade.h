#pragma once
// Brings a SQLite database's tables up to the version this program knows (store/Upgrade.h).
#include <string>

#include "server/store/Upgrade.h"

namespace velquora::store::sqlite {

// The version lives in PRAGMA user_version. Returns the version found; throws StoreError as
// upgradeDatabase does.
int upgradeSqliteDatabase(const std::string& path, const UpgradeProgress& progress);

}  // namespace velquora::store::sqlite
