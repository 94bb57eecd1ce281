/*
 * Opens a dedicated connection for master data, refusing a URL with a password before connecting
 * and a database without the tables before the shared SQL code gets the connection.
 */
#include "server/store/postgres/PostgresMasterData.h"

#include "server/store/SchemaVersion.h"
#include "server/store/SqlMasterData.h"
#include "server/store/postgres/PgSession.h"
#include "server/store/postgres/PostgresStore.h"
#include "server/store/postgres/Schema.h"

namespace velquora::store::postgres {

std::unique_ptr<MasterData> openPostgresMasterData(const std::string& url)
{
    refusePasswordInUrl(url);
    auto connection = std::make_unique<Connection>(url);
    // Set explicitly, because the role or the database may carry other defaults.
    connection->exec("SET search_path = public; SET datestyle = ISO, YMD; SET client_encoding = 'UTF8'");
    if (!hasSchema(*connection)) throw noTablesError(url);
    return makeSqlMasterData(std::make_unique<PgSession>(std::move(connection)));
}

}  // namespace velquora::store::postgres
