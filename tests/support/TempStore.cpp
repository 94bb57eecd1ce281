/*
 * Builds SQLite databases in a temporary folder and opens stores and engines over them. A
 * TempStore first creates its file through a short-lived engine or store, then opens the store it
 * keeps; the engine comes later, on demand. count() goes round both with a read-only connection of
 * its own.
 */
#include "TempStore.h"

#include <sqlite3.h>

#include <stdexcept>

#include "server/store/sqlite/SqliteStore.h"

namespace dvk::testsupport {

velquora::engine::EngineOptions testEngineOptions(std::shared_ptr<const velquora::engine::Clock> clock)
{
    velquora::engine::EngineOptions options;
    options.passwordCost = velquora::engine::PasswordCost::Minimum;
    options.clock = std::move(clock);
    return options;
}

void createDemoDatabase(const std::string& path, const std::string& password)
{
    auto options = testEngineOptions();
    options.create = true;
    options.demoData = true;
    options.demoPassword = password;
    // The returned engine is dropped at once; only the file it filled is wanted.
    openSqliteEngine(path, options);
}

std::unique_ptr<velquora::engine::Engine> openSqliteEngine(const std::string& path,
                                                           const velquora::engine::EngineOptions& options)
{
    velquora::store::sqlite::SqliteOptions open;
    // The store needs the create flag as well as the engine, because the store opens the file.
    open.create = options.create;
    return velquora::engine::openEngine(velquora::store::sqlite::openSqliteStore(path, open), options);
}

// dir_ is declared before path_, so the folder exists when the path is formed.
TempStore::TempStore(bool demoData) : path_(dir_.file("velquora.db")), clock_(std::make_shared<FixedClock>())
{
    if (demoData) {
        createDemoDatabase(path_);
    } else {
        velquora::store::sqlite::SqliteOptions create;
        create.create = true;
        velquora::store::sqlite::openSqliteStore(path_, create)->createSchema({});
    }
    store_ = velquora::store::sqlite::openSqliteStore(path_, {});
}

velquora::engine::Engine& TempStore::engine()
{
    // The engine shares store_ and clock_ with the test, so both work on the same store object and
    // the same clock.
    if (!engine_) engine_ = velquora::engine::makeEngine(store_, testEngineOptions(clock_));
    return *engine_;
}

std::unique_ptr<velquora::engine::Engine> TempStore::openEngine(velquora::engine::EngineOptions options) const
{
    // The options are used as given: this object's clock is not put into them.
    return openSqliteEngine(path_, options);
}

long long TempStore::count(const std::string& sql) const
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually allocates a handle even when opening fails, so it is closed here too.
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + path_);
    }
    sqlite3_stmt* stmt = nullptr;
    // Stays -1 when the statement fails or yields no row, which is reported as an error below. A
    // query whose own result is negative therefore throws as well.
    long long value = -1;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        value = sqlite3_column_int64(stmt, 0);
    // Copied before finalize and close, since the message belongs to the connection.
    std::string error = sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    if (value < 0) throw std::runtime_error("count failed: " + sql + ": " + error);
    return value;
}

}  // namespace dvk::testsupport
