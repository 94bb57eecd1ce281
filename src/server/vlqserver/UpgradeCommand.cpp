/*
 * Brings a database's tables to kSchemaVersion, choosing the PostgreSQL or the SQLite upgrade by
 * whether the database is given as a PostgreSQL URL. Both upgrades take the same callback, which
 * writes its lines to out, and both return a version that is compared with kSchemaVersion at the
 * end.
 */
#include <ostream>

#include "server/store/SchemaVersion.h"
#include "server/store/postgres/PostgresStore.h"
#include "server/store/postgres/Upgrade.h"
#include "server/store/sqlite/Backup.h"
#include "server/store/sqlite/Upgrade.h"
#include "server/vlqserver/Arguments.h"
#include "server/vlqserver/ServeSettings.h"
#include "server/vlqserver/Subcommands.h"

namespace velquora::vlqserver {

const char* const kUpgradeUsage =
    "vlqserver upgrade --database PATH|URL\n"
    "  Brings the database's tables to the version this vlqserver needs, one step per\n"
    "  transaction. Stop the servers and take a backup first.\n";

int runUpgrade(const std::vector<std::string>& args, std::ostream& out)
{
    Arguments arguments(args, {"database", "config"}, {});
    if (!arguments.positional().empty())
        throw UsageError("upgrade takes no word '" + arguments.positional().front() + "'");
    const std::string database = databaseOf(arguments);
    auto report = [&out](int from, int to) {
        out << "Upgraded the tables from version " << from << " to " << to << ".\n";
    };
    int found = 0;
    if (store::postgres::isPostgresUrl(database)) {
        found = store::postgres::upgradePostgresDatabase(database, report);
    } else {
        // Refused before the upgrade starts, so the tables do not change under a running server;
        // only the SQLite branch makes this check.
        if (store::sqlite::databaseInUse(database))
            throw store::StoreError(database + " is in use (a server is serving it): stop the server first");
        found = store::sqlite::upgradeSqliteDatabase(database, report);
    }
    // A database already at this version is no error: the status is 0 here too, so a repeated
    // upgrade succeeds.
    if (found == store::kSchemaVersion)
        out << database << " has schema version " << found << " already; nothing changed.\n";
    return 0;
}

}  // namespace velquora::vlqserver
