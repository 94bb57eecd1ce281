#pragma once
// Brings a PostgreSQL database's tables up to the version this program knows (store/Upgrade.h).
#include <string>

#include "server/store/Upgrade.h"

namespace velquora::store::postgres {

// The version lives in the one row of VELQUORA_SCHEMA. Returns the version found; throws
// StoreError as upgradeDatabase does, and for a URL with a password.
int upgradePostgresDatabase(const std::string& url, const UpgradeProgress& progress);

// prepareForOwner (Schema.h) on the database the URL names, in one transaction; the URL's
// role must be a superuser.
void preparePostgresDatabase(const std::string& url, const std::string& owner);

}  // namespace velquora::store::postgres
