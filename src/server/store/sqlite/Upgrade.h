#pragma once
// Brings a SQLite database's tables up to the version this program knows, one step at a time.
#include <functional>
#include <string>

namespace velquora::store::sqlite {

// Called after each step has been committed.
using UpgradeProgress = std::function<void(int from, int to)>;

// Runs every step from the database's version to kSchemaVersion, each in its own
// transaction that also sets the new version, so an interrupted upgrade resumes where it
// stopped. Returns the version found. Throws StoreError for a database without tables,
// one newer than this program, or a step that fails (that step then changes nothing).
int upgradeSqliteDatabase(const std::string& path, const UpgradeProgress& progress);

}  // namespace velquora::store::sqlite
