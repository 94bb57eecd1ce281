#pragma once
// Thin RAII over the SQLite C API: a connection and a prepared statement (transactions:
// SqlTransaction on a SqliteSession).
// Every failure becomes store::StoreError naming what was being done.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velquora::store::sqlite {

class Connection {
public:
    // flags: SQLITE_OPEN_* ; the URI flag is always added. vfs: a registered VFS's name, or
    // nullptr for the system's.
    Connection(const std::string& path, int flags, const char* vfs = nullptr);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* handle() const { return db_; }
    void exec(const char* sql);  // statements without parameters or results
    std::string lastError() const;
    int64_t lastInsertId() const;

private:
    sqlite3* db_ = nullptr;
};

// The schema has neither triggers nor views: one found in a database file is none of the
// server's, and must not run with a writer's rights. Said on every connection that writes.
void runNoTriggersOrViews(Connection& connection);

class Statement {
public:
    Statement(Connection& connection, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // SQLite binds from 1; these take 1-based indexes as well.
    Statement& bind(int index, int64_t value);
    Statement& bind(int index, double value);
    Statement& bind(int index, std::string_view text);  // copied
    // Not copied: the text must stay as it is until the statement is finalized or rebound.
    Statement& bindStatic(int index, std::string_view text);
    Statement& bindNull(int index);

    bool step();  // true: a row is ready; false: done
    void run();   // steps to the end, for statements without rows
    void reset();

    // Column indexes are 0-based, as SQLite's own column functions.
    bool isNull(int column) const;
    int64_t integer(int column) const;
    double real(int column) const;
    std::string text(int column) const;

    sqlite3_stmt* handle() const { return stmt_; }

private:
    Connection& connection_;
    sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace velquora::store::sqlite
