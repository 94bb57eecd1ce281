#include "server/store/sqlite/Upgrade.h"

#include <string>

#include "server/store/SchemaVersion.h"
#include "server/store/sqlite/Schema.h"
#include "server/store/sqlite/Sqlite.h"

namespace velquora::store::sqlite {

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

constexpr int kBusyTimeoutMs = 10'000;

}  // namespace

int upgradeSqliteDatabase(const std::string& path, const UpgradeProgress& progress)
{
    Connection connection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    sqlite3_busy_timeout(connection.handle(), kBusyTimeoutMs);
    const int found = schemaVersion(connection);
    if (found == 0)
        throw StoreError("The database " + path + " has no Velquora tables (create it with vlqserver init)");
    if (found > kSchemaVersion) requireSchemaVersion(found, path);
    for (const Step& step : kSteps) {
        Transaction transaction(connection);
        // Read again under the write lock: another upgrade may have taken this step meanwhile.
        if (schemaVersion(connection) != step.to - 1) continue;
        connection.exec(step.sql);
        connection.exec(("PRAGMA user_version = " + std::to_string(step.to)).c_str());
        transaction.commit();
        if (progress) progress(step.to - 1, step.to);
    }
    return found;
}

}  // namespace velquora::store::sqlite
