#include "server/store/open/OpenStore.h"

#include "server/store/postgres/PostgresStore.h"
#include "server/store/sqlite/SqliteStore.h"

namespace velquora::store {

std::shared_ptr<Store> openStore(const std::string& database, bool create)
{
    if (postgres::isPostgresUrl(database)) {
        postgres::PostgresOptions options;
        options.create = create;
        return postgres::openPostgresStore(database, options);
    }
    sqlite::SqliteOptions options;
    options.create = create;
    return sqlite::openSqliteStore(database, options);
}

}  // namespace velquora::store
