/*
 * Picks the kind of database from the text of the database value alone: what isPostgresUrl accepts
 * goes to PostgreSQL, anything else is taken as a SQLite path. Both functions make the same test,
 * so one value leads to the same kind of database through either.
 */
#include "server/store/open/OpenStore.h"

#include "server/store/postgres/PostgresMasterData.h"
#include "server/store/postgres/PostgresStore.h"
#include "server/store/sqlite/SqliteMasterData.h"
#include "server/store/sqlite/SqliteStore.h"

namespace velquora::store {

std::shared_ptr<Store> openStore(const std::string& database, bool create,
                                 const postgres::ConnectionPolicy& policy)
{
    if (postgres::isPostgresUrl(database)) {
        postgres::PostgresOptions options;
        options.create = create;
        options.reconnect = policy.reconnect;
        options.poolSize = policy.poolSize;
        options.poolWait = policy.poolWait;
        return postgres::openPostgresStore(database, options);
    }
    // The connection policy has no part here; only create carries over to SQLite.
    sqlite::SqliteOptions options;
    options.create = create;
    return sqlite::openSqliteStore(database, options);
}

std::unique_ptr<MasterData> openMasterData(const std::string& database)
{
    if (postgres::isPostgresUrl(database)) return postgres::openPostgresMasterData(database);
    return sqlite::openSqliteMasterData(database);
}

}  // namespace velquora::store
