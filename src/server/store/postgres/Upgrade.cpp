#include "server/store/postgres/Upgrade.h"

#include "server/store/SchemaVersion.h"
#include "server/store/postgres/Pg.h"
#include "server/store/postgres/PostgresStore.h"
#include "server/store/postgres/Schema.h"

namespace velquora::store::postgres {

namespace {

struct Step {
    int to;
    const char* sql;
};

// Step n brings version n - 1 to n. A new database gets the same tables from createSchema.
constexpr Step kSteps[] = {
    {2, "ALTER TABLE USERS ADD COLUMN DISABLED INTEGER NOT NULL DEFAULT 0"},
};
static_assert(sizeof kSteps / sizeof kSteps[0] == kSchemaVersion - 1, "one step per version after the first");

}  // namespace

int upgradePostgresDatabase(const std::string& url, const UpgradeProgress& progress)
{
    refusePassword(url);
    Connection connection(url);
    connection.exec("SET search_path = public");
    const int found = schemaVersion(connection);
    if (found == 0)
        throw StoreError("The PostgreSQL database has no Velquora tables (create it with vlqserver init)");
    if (found > kSchemaVersion) requireSchemaVersion(found, url);
    for (const Step& step : kSteps) {
        Transaction transaction(connection);
        // Another upgrade may have taken this step meanwhile: read again under the lock.
        connection.exec("SELECT pg_advisory_xact_lock($1)", {paramText(kSchemaLock)});
        const int version = schemaVersion(connection);
        if (version != step.to - 1) continue;
        if (version == 1) createVersionTable(connection, 1);
        connection.exec(step.sql);
        connection.exec("UPDATE VELQUORA_SCHEMA SET VERSION = $1", {paramText(int64_t{step.to})});
        transaction.commit();
        if (progress) progress(step.to - 1, step.to);
    }
    return found;
}

}  // namespace velquora::store::postgres
