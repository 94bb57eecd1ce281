/*
 * Wraps SQLite's C calls so that a failed open, prepare, bind or step turns into a StoreError
 * carrying the connection's own message. A Connection must outlive the Statements made on it,
 * since they keep a reference to it for their error texts. A Statement goes through bind, step,
 * column reads and reset, in that order; column values belong to the current row and are gone
 * after the next step or reset.
 */
#include "server/store/sqlite/Sqlite.h"

#include "server/store/Store.h"

namespace velquora::store::sqlite {

namespace {

// The message is whatever the connection recorded last, so this must be called straight after the
// failing call, before another one replaces it.
[[noreturn]] void fail(sqlite3* db, std::string_view what)
{
    throw StoreError(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

// SQLite counts every allocation under one process-wide lock, for statistics nothing here
// reads (no soft heap limit is set): without them its allocator takes no lock at all, which a
// query of a hundred thousand rows notices. It must be said before SQLite starts; if something
// else in the process started it first, SQLite refuses and keeps counting.
void skipMemoryStatistics()
{
    // A static's initializer runs once, and other threads arriving meanwhile wait for it, so the
    // setting is in place before any Connection opens.
    static const int said = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    (void)said;
}

}  // namespace

Connection::Connection(const std::string& path, int flags, const char* vfs)
{
    skipMemoryStatistics();
    int rc = sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_URI, vfs);
    if (rc != SQLITE_OK) {
        // SQLite normally hands back a handle even when opening fails. Its message must be copied
        // before the close frees it, and the close must happen here, because the destructor does
        // not run for a constructor that throws.
        std::string message =
            "Cannot open database " + path + ": " + (db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw StoreError(message);
    }
    sqlite3_extended_result_codes(db_, 1);
}

void runNoTriggersOrViews(Connection& connection)
{
    // Both switches belong to the connection and are not stored in the file, so each new
    // connection has to be told again.
    sqlite3_db_config(connection.handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(connection.handle(), SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
}

Connection::~Connection()
{
    sqlite3_close_v2(db_);
}

void Connection::exec(const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        // The text is allocated by SQLite: it is copied first, then released with sqlite3_free.
        std::string text = message ? message : sqlite3_errmsg(db_);
        sqlite3_free(message);
        throw StoreError("Database statement failed: " + text);
    }
}

std::string Connection::lastError() const
{
    return sqlite3_errmsg(db_);
}

int64_t Connection::lastInsertId() const
{
    return sqlite3_last_insert_rowid(db_);
}

Statement::Statement(Connection& connection, std::string_view sql) : connection_(connection)
{
    // The length is passed along, so the view needs no terminating zero. Only the first statement
    // in the text is prepared.
    if (sqlite3_prepare_v2(connection.handle(), sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
        SQLITE_OK)
        fail(connection.handle(), "Cannot prepare a database statement");
}

Statement::~Statement()
{
    sqlite3_finalize(stmt_);
}

Statement& Statement::bind(int index, int64_t value)
{
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK)
        fail(connection_.handle(), "Cannot bind a value");
    return *this;
}

Statement& Statement::bind(int index, double value)
{
    if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK)
        fail(connection_.handle(), "Cannot bind a value");
    return *this;
}

Statement& Statement::bind(int index, std::string_view text)
{
    if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) !=
        SQLITE_OK)
        fail(connection_.handle(), "Cannot bind a value");
    return *this;
}

Statement& Statement::bindStatic(int index, std::string_view text)
{
    // An empty view may have no data at all, which SQLite would take for NULL.
    const char* data = text.empty() ? "" : text.data();
    if (sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_STATIC, SQLITE_UTF8) != SQLITE_OK)
        fail(connection_.handle(), "Cannot bind a value");
    return *this;
}

Statement& Statement::bindNull(int index)
{
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) fail(connection_.handle(), "Cannot bind a value");
    return *this;
}

bool Statement::step()
{
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(connection_.handle(), "Database statement failed");
}

void Statement::run()
{
    while (step()) {
    }
}

void Statement::reset()
{
    // Resetting alone would keep the old bindings; clearing them makes unbound parameters NULL and
    // drops pointers left by bindStatic.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

int64_t Statement::integer(int column) const
{
    return sqlite3_column_int64(stmt_, column);
}

double Statement::real(int column) const
{
    return sqlite3_column_double(stmt_, column);
}

std::string Statement::text(int column) const
{
    // The text is fetched before its length, because fetching may convert the value and change its
    // byte count. NULL comes back as an empty string; isNull tells the two apart.
    const unsigned char* p = sqlite3_column_text(stmt_, column);
    int n = sqlite3_column_bytes(stmt_, column);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
}

}  // namespace velquora::store::sqlite
