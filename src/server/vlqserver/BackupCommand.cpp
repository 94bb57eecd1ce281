/*
 * Runs the backup and restore subcommands for SQLite databases. Both read their command line
 * through readCopyCommand, leave the copying to the SQLite store and then print what was done.
 * Restore goes on to settle who owns the file and to point out a schema older than this program's.
 * Both return 0, and a refused command leaves as an exception.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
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

// name is used in the error texts only; the two commands accept the same words.
CopyCommand readCopyCommand(const std::vector<std::string>& args, const char* name)
{
    Arguments arguments(args, {"database", "config"}, {"force"});
    if (arguments.positional().size() != 1) throw UsageError(std::string(name) + " needs one FILE");
    CopyCommand command{databaseOf(arguments), arguments.positional().front(), arguments.flag("force")};
    // Refused here, before either command has touched a file.
    if (store::postgres::isPostgresUrl(command.database))
        throw store::StoreError(std::string("vlqserver ") + name +
                                " works on SQLite databases; for PostgreSQL use pg_dump --format=custom "
                                "--file FILE and pg_restore, which copy a running database consistently");
    return command;
}

// Run as root (instead of as the service's user), a restore would leave a database owned by
// root, which the service cannot open: the file goes to whoever owns its folder instead.
// Returns that owner's uid when the file was handed over.
std::optional<uid_t> giveToFolderOwner(const std::string& database)
{
    // Giving a file to another user takes root's rights, so for other users the file stays as it
    // is.
    if (::geteuid() != 0) return std::nullopt;
    const std::filesystem::path file(database);
    // A bare name such as "shop.db" has an empty parent path, which stat cannot look up; "." names
    // the same folder.
    const std::string folder = file.has_parent_path() ? file.parent_path().string() : std::string(".");
    struct stat owner {};
    // In a folder owned by root there is nobody to hand the file to. A folder that cannot be
    // examined is treated the same way, without an error.
    if (::stat(folder.c_str(), &owner) != 0 || owner.st_uid == 0) return std::nullopt;
    // SQLite keeps these two files beside a database in WAL mode, and whoever opens it needs them
    // too. They may not exist, so only a failure on the database file itself is thrown.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const std::string path = database + suffix;
        if (::chown(path.c_str(), owner.st_uid, owner.st_gid) != 0 && suffix[0] == '\0')
            throw store::StoreError("Cannot give " + database +
                                    " to the owner of its folder: " + std::strerror(errno));
    }
    return owner.st_uid;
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
    // The restore must come before the change of owner, which acts on the file now standing at the
    // database's path.
    const auto check = store::sqlite::restoreDatabase(command.file, command.database, command.force);
    out << "Restored " << command.database << " from " << command.file << ".\n";
    if (const auto uid = giveToFolderOwner(command.database))
        out << "Run as root: " << command.database << " now belongs to the owner of its folder (uid " << *uid
            << "), as the service that reads it needs.\n";
    // The restore stands whatever the version is; an older one only adds this hint to the output.
    if (check.version < store::kSchemaVersion)
        out << "The copy has schema version " << check.version << ": run vlqserver upgrade --database "
            << command.database << " before serving it.\n";
    return 0;
}

}  // namespace velquora::vlqserver
