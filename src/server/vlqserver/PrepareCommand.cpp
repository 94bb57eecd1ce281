/*
 * Checks the command line of the one-time superuser step and hands the database URL and the owner
 * role to the PostgreSQL store, which does the work.
 */
#include <ostream>

#include "server/store/postgres/PostgresStore.h"
#include "server/store/postgres/Upgrade.h"
#include "server/vlqserver/Arguments.h"
#include "server/vlqserver/Subcommands.h"

namespace velquora::vlqserver {

const char* const kPrepareUsage =
    "vlqserver prepare --database URL --owner ROLE\n"
    "  PostgreSQL only, run once per database as a superuser: does what only a superuser may\n"
    "  (the reader role, which ROLE may then grant itself; the rights queries must not have on\n"
    "  pg_catalog's functions and views; the query memory limits), so that ROLE, the database's\n"
    "  owner and no superuser, can run init, upgrade and serve.\n";

int runPrepare(const std::vector<std::string>& args, std::ostream& out)
{
    Arguments arguments(args, {"database", "owner"}, {});
    // A stray word is refused first, so a forgotten option name is reported as such before the
    // required options are looked at.
    if (!arguments.positional().empty())
        throw UsageError("prepare takes no word '" + arguments.positional().front() + "'");
    const std::string database = arguments.required("database");
    const std::string owner = arguments.required("owner");
    // A SQLite path has no roles to prepare, so it stops here with a usage error.
    if (!store::postgres::isPostgresUrl(database))
        throw UsageError("prepare is for PostgreSQL databases (postgresql://superuser@host/db)");
    store::postgres::preparePostgresDatabase(database, owner);
    // Reached only when the preparation returned without throwing.
    out << "Prepared " << database << " for the role " << owner << ": it may now run vlqserver init.\n";
    return 0;
}

}  // namespace velquora::vlqserver
