#pragma once
// Bringing a database's tables up to the version this program knows, one step at a time:
// the steps and their bookkeeping, the same on every store.
#include <functional>
#include <string>

#include "server/store/Sql.h"

namespace velquora::store {

// Called after each step has been committed.
using UpgradeProgress = std::function<void(int from, int to)>;

// What only the store knows about its version of the tables.
class VersionedDatabase {
public:
    virtual SqlSession& session() = 0;
    // The version of the tables; 0 for a database without them.
    virtual int version() = 0;
    // Inside a step's transaction, before the version is read again: keeps other upgrades
    // out until it ends.
    virtual void lockForStep() = 0;
    // Inside the step's transaction, after its statement.
    virtual void recordVersion(int from, int to) = 0;

protected:
    ~VersionedDatabase() = default;
};

// Runs every step from the database's version to kSchemaVersion, each in its own transaction
// that also records the new version, so an interrupted upgrade resumes where it stopped.
// Returns the version found. Throws StoreError for a database without tables, one newer than
// this program, or a failed step (which then changes nothing). name: the path or URL.
int upgradeDatabase(VersionedDatabase& database, const std::string& name, const UpgradeProgress& progress);

}  // namespace velquora::store
