#pragma once
// Brings a PostgreSQL database's tables up to the version this program knows, one step at a time.
#include <functional>
#include <string>

namespace velquora::store::postgres {

// Called after each step has been committed.
using UpgradeProgress = std::function<void(int from, int to)>;

// Runs every step from the database's version to kSchemaVersion, each in its own
// transaction that also records the new version in VELQUORA_SCHEMA. Returns the version
// found. Throws StoreError for a database without tables, one newer than this program, or
// a failed step (which then changes nothing).
int upgradePostgresDatabase(const std::string& url, const UpgradeProgress& progress);

}  // namespace velquora::store::postgres
