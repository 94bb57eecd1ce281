#include "server/store/Upgrade.h"

#include "server/store/SchemaVersion.h"

namespace velquora::store {

namespace {

struct Step {
    int to;
    const char* sql;
};

// Step n brings version n - 1 to n, in SQL every store reads alike. A new database gets the
// same tables from createSchema.
constexpr Step kSteps[] = {
    {2, "ALTER TABLE USERS ADD COLUMN DISABLED INTEGER NOT NULL DEFAULT 0"},
    {3,
     "CREATE TABLE SESSIONS (DIGEST VARCHAR(64) NOT NULL UNIQUE, USERNAME VARCHAR(65) NOT NULL, "
     "BINDING VARCHAR(64) NOT NULL, EXPIRES VARCHAR(20) NOT NULL)"},
};
static_assert(sizeof kSteps / sizeof kSteps[0] == kSchemaVersion - 1, "one step per version after the first");

}  // namespace

int upgradeDatabase(VersionedDatabase& database, const std::string& name, const UpgradeProgress& progress)
{
    const int found = database.version();
    if (found == 0) throw noTablesError(name);
    if (found > kSchemaVersion) requireSchemaVersion(found, name);
    for (const Step& step : kSteps) {
        SqlTransaction transaction(database.session());
        // Another upgrade may have taken this step meanwhile: read again under the lock.
        database.lockForStep();
        if (database.version() != step.to - 1) continue;
        database.session().run(step.sql, {}, {});
        database.recordVersion(step.to - 1, step.to);
        transaction.commit();
        if (progress) progress(step.to - 1, step.to);
    }
    return found;
}

}  // namespace velquora::store
