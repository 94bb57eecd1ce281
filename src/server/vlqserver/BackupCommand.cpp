#include <ostream>

#include "server/store/SchemaVersion.h"
#include "server/store/postgres/PostgresStore.h"
#include "server/store/sqlite/Backup.h"
#include "server/vlqserver/Arguments.h"
#include "server/vlqserver/ServeSettings.h"
#include "server/vlqserver/Subcommands.h"

namespace velquora::vlqserver {

const char* const kBackupUsage =
    "vlqserver backup --database PATH [--force] FILE\n"
    "  Copies the SQLite database to FILE (readable by its owner only) while a server may be\n"
    "  serving it; the copy is one consistent moment. An existing FILE is replaced only with\n"
    "  --force, and never while a server is serving it. For PostgreSQL use\n"
    "  pg_dump --format=custom (and pg_restore to restore).\n";

const char* const kRestoreUsage =
    "vlqserver restore FILE --database PATH [--force]\n"
    "  Checks the copy FILE (integrity, tables, schema version, no trigger, view, index or\n"
    "  table the server's schema does not make), then puts it at PATH in one step. Refuses\n"
    "  a database a server is using, and an existing PATH without --force.\n";

namespace {

// Both commands take --database, --force and one file.
struct CopyCommand {
    std::string database;
    std::string file;
    bool force = false;
};

CopyCommand readCopyCommand(const std::vector<std::string>& args, const char* name)
{
    Arguments arguments(args, {"database", "config"}, {"force"});
    if (arguments.positional().size() != 1) throw UsageError(std::string(name) + " needs one FILE");
    CopyCommand command{databaseOf(arguments), arguments.positional().front(), arguments.flag("force")};
    if (store::postgres::isPostgresUrl(command.database))
        throw store::StoreError(std::string("vlqserver ") + name +
                                " works on SQLite databases; for PostgreSQL use pg_dump --format=custom "
                                "--file FILE and pg_restore, which copy a running database consistently");
    return command;
}

}  // namespace

int runBackup(const std::vector<std::string>& args, std::ostream& out)
{
    const CopyCommand command = readCopyCommand(args, "backup");
    store::sqlite::backupDatabase(command.database, command.file, command.force);
    out << "Copied " << command.database << " to " << command.file << ".\n";
    return 0;
}

int runRestore(const std::vector<std::string>& args, std::ostream& out)
{
    const CopyCommand command = readCopyCommand(args, "restore");
    const auto check = store::sqlite::restoreDatabase(command.file, command.database, command.force);
    out << "Restored " << command.database << " from " << command.file << ".\n";
    if (check.version < store::kSchemaVersion)
        out << "The copy has schema version " << check.version << ": run vlqserver upgrade --database "
            << command.database << " before serving it.\n";
    return 0;
}

}  // namespace velquora::vlqserver
