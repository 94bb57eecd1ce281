#include "server/store/sqlite/Backup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <utility>
#include <vector>

#include "server/store/SchemaVersion.h"
#include "server/store/sqlite/Schema.h"
#include "server/store/sqlite/Sqlite.h"
#include "text/ShownText.h"

namespace velquora::store::sqlite {

namespace {

constexpr int kBusyTimeoutMs = 10'000;
constexpr int kBusyRetries = 100;

std::string systemError(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

void syncPath(const std::string& path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) throw StoreError(systemError("Cannot open " + path));
    const int result = ::fsync(fd);
    ::close(fd);
    if (result != 0) throw StoreError(systemError("Cannot write " + path + " to disk"));
}

std::string folderOf(const std::string& path)
{
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? "." : parent.string();
}

// A -wal or -shm file left beside a database belongs to the database that was there: SQLite
// would replay such a -wal into whatever file now has the name.
void removeSideFiles(const std::string& path)
{
    for (const char* suffix : {"-wal", "-shm"}) {
        const std::string side = path + suffix;
        if (::unlink(side.c_str()) != 0 && errno != ENOENT)
            throw StoreError(systemError("Cannot remove " + side));
    }
}

// An owner-only file beside its target, removed unless it was put in place.
class PartialFile {
public:
    explicit PartialFile(const std::string& target)
    {
        std::vector<char> name(target.begin(), target.end());
        const std::string suffix = ".partial-XXXXXX";
        name.insert(name.end(), suffix.begin(), suffix.end());
        name.push_back('\0');
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);  // mode 0600
        if (fd < 0) throw StoreError(systemError("Cannot create a file beside " + target));
        ::close(fd);
        path_ = name.data();
    }
    ~PartialFile()
    {
        if (!placed_) {
            ::unlink(path_.c_str());
            ::unlink((path_ + "-journal").c_str());
        }
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    const std::string& path() const { return path_; }

    // Makes the file the target in one step; without overwrite, an existing target (even
    // one that appeared meanwhile) stays and this throws.
    void place(const std::string& target, bool overwrite)
    {
        syncPath(path_, O_RDONLY);
        removeSideFiles(target);
        if (overwrite) {
            if (std::rename(path_.c_str(), target.c_str()) != 0)
                throw StoreError(systemError("Cannot rename " + path_ + " to " + target));
        } else {
            if (::link(path_.c_str(), target.c_str()) != 0)
                throw StoreError(errno == EEXIST ? target + " exists already; nothing was replaced"
                                                 : systemError("Cannot create " + target));
            ::unlink(path_.c_str());
        }
        placed_ = true;
        syncPath(folderOf(target), O_RDONLY | O_DIRECTORY);
    }

private:
    std::string path_;
    bool placed_ = false;
};

// Every page of from's main database into to's, as one snapshot.
void copyPages(Connection& from, Connection& to)
{
    sqlite3_backup* backup = sqlite3_backup_init(to.handle(), "main", from.handle(), "main");
    if (backup == nullptr) throw StoreError("Cannot start the copy: " + to.lastError());
    int rc = SQLITE_OK;
    for (int attempt = 0; attempt < kBusyRetries; ++attempt) {
        rc = sqlite3_backup_step(backup, -1);
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
        sqlite3_sleep(100);
    }
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) throw StoreError(std::string("The copy failed: ") + sqlite3_errstr(rc));
}

void requireTable(Connection& connection, const std::string& path)
{
    if (schemaVersion(connection) == 0)
        throw StoreError(path + " is not a Velquora database: it has none of its tables");
}

// (type, name) of every object the schema holds, SQLite's own included.
std::set<std::pair<std::string, std::string>> schemaObjects(Connection& connection)
{
    std::set<std::pair<std::string, std::string>> objects;
    Statement select(connection, "SELECT type, name FROM sqlite_schema");
    while (select.step()) objects.emplace(select.text(0), select.text(1));
    return objects;
}

// A copy holds only what the server's own schema makes: a trigger, view, index or table of
// anyone else's would run, or be read, with the server's rights once the copy is served.
// SQLite's own tables and indexes (sqlite_sequence, sqlite_stat1, sqlite_autoindex_...) may
// differ from a new database's; nothing else may. An older copy holds fewer, never others.
void requireOnlyOwnObjects(Connection& copy)
{
    Connection fresh(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    createSchema(fresh);
    const auto own = schemaObjects(fresh);
    std::vector<std::string> foreign;
    for (const auto& [type, name] : schemaObjects(copy)) {
        const bool sqlitesOwn = (type == "table" || type == "index") && name.rfind("sqlite_", 0) == 0;
        if (sqlitesOwn || own.count({type, name}) != 0) continue;
        foreign.push_back(type + " '" + dvk::text::shownText(name) + "'");
    }
    if (foreign.empty()) return;
    constexpr std::size_t kNamed = 5;
    std::string list;
    for (std::size_t i = 0; i < foreign.size() && i < kNamed; ++i) list += (i == 0 ? "" : ", ") + foreign[i];
    if (foreign.size() > kNamed) list += " and " + std::to_string(foreign.size() - kNamed) + " more";
    throw StoreError("its schema has what a Velquora database does not: " + list);
}

}  // namespace

void backupDatabase(const std::string& source, const std::string& target, bool overwrite)
{
    if (std::filesystem::exists(target)) {
        if (!overwrite) throw StoreError(target + " exists already; give --force to replace it");
        requireNotInUse(target);
    }
    Connection from(source, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    sqlite3_busy_timeout(from.handle(), kBusyTimeoutMs);
    requireTable(from, source);
    PartialFile partial(target);
    {
        Connection to(partial.path(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
        copyPages(from, to);
        // One self-contained file: no -wal beside the copy.
        to.exec("PRAGMA journal_mode = DELETE");
    }
    partial.place(target, overwrite);
}

CopyCheck checkCopy(const std::string& path)
{
    if (!std::filesystem::is_regular_file(path)) throw StoreError("There is no file " + path);
    try {
        Connection connection(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
        Statement integrity(connection, "PRAGMA integrity_check");
        integrity.step();
        const std::string verdict = integrity.text(0);
        if (verdict != "ok") throw StoreError("the integrity check found: " + verdict);
        requireTable(connection, path);
        requireOnlyOwnObjects(connection);
        CopyCheck check{schemaVersion(connection)};
        if (check.version > kSchemaVersion) requireSchemaVersion(check.version, path);
        return check;
    } catch (const StoreError& e) {
        throw StoreError("The copy " + path + " cannot be used: " + e.what());
    }
}

bool databaseInUse(const std::string& path)
{
    if (!std::filesystem::exists(path)) return false;
    Connection connection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    // A server's open connections hold a shared lock that an exclusive one cannot pass.
    const int rc =
        sqlite3_exec(connection.handle(), "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT;",
                     nullptr, nullptr, nullptr);
    // A file that is no database is served by nobody.
    if (rc == SQLITE_OK || (rc & 0xFF) == SQLITE_NOTADB) return false;
    if ((rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED) return true;
    throw StoreError("Cannot open " + path + ": " + connection.lastError());
}

void requireNotInUse(const std::string& path)
{
    if (databaseInUse(path))
        throw StoreError(path + " is in use (a server is serving it): stop the server first");
}

CopyCheck restoreDatabase(const std::string& copy, const std::string& target, bool overwrite)
{
    const CopyCheck check = checkCopy(copy);
    if (std::filesystem::exists(target)) {
        if (!overwrite) throw StoreError(target + " exists already; give --force to replace it");
        requireNotInUse(target);
    }
    PartialFile partial(target);
    {
        Connection from(copy, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
        Connection to(partial.path(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
        copyPages(from, to);
        to.exec("PRAGMA journal_mode = WAL");
    }
    partial.place(target, overwrite);
    return check;
}

}  // namespace velquora::store::sqlite
