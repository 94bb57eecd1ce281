/*
 * Opens an existing database for master data: the connection is configured first, then checked for
 * tables, and finally handed to a session that owns it.
 */
#include "server/store/sqlite/SqliteMasterData.h"

#include "server/store/SchemaVersion.h"
#include "server/store/SqlMasterData.h"
#include "server/store/sqlite/Schema.h"
#include "server/store/sqlite/SqliteSession.h"

namespace velquora::store::sqlite {

namespace {

constexpr int kBusyTimeoutMs = 10'000;

}  // namespace

std::unique_ptr<MasterData> openSqliteMasterData(const std::string& path)
{
    auto connection = std::make_unique<Connection>(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    sqlite3_busy_timeout(connection->handle(), kBusyTimeoutMs);
    connection->exec("PRAGMA foreign_keys = ON");
    // Each commit waits until the data has reached the disk.
    connection->exec("PRAGMA synchronous = FULL");
    // Throwing here also closes the connection, through its unique_ptr.
    if (!hasSchema(*connection)) throw noTablesError(path);
    return makeSqlMasterData(std::make_unique<SqliteSession>(std::move(connection)));
}

}  // namespace velquora::store::sqlite
