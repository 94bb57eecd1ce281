#pragma once
// What the logic both stores share asks of a database connection. The shared statements are
// written once, with ? placeholders, in SQL both databases read alike; each store runs them
// through its own driver and supplies what only its dialect can do (ids of new rows, bulk
// writes, large answers).
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velquora::store {

// A parameter: NULL, a whole number, a real number or text.
using SqlValue = std::variant<std::monostate, int64_t, double, std::string>;
using SqlParams = std::vector<SqlValue>;

// A value of a bulk write: its text is a view of the caller's records.
using SqlCell = std::variant<std::monostate, int64_t, double, std::string_view>;
// Empty text as NULL: the optional columns keep no empty strings.
SqlCell textOrNull(std::string_view text);

// One row of an answer; columns count from 0.
class SqlRow {
public:
    virtual bool isNull(int column) const = 0;
    // Throw StoreError when the database sent something else.
    virtual int64_t integer(int column) const = 0;
    virtual double real(int column) const = 0;
    virtual std::string text(int column) const = 0;  // empty for NULL

protected:
    ~SqlRow() = default;
};

using SqlRowReader = std::function<void(const SqlRow&)>;

// Rows for one table in the order of columns. A row whose code the company has already
// updates the columns named in updates; the others are inserted.
struct SqlUpsert {
    std::string_view table;
    std::vector<std::string_view> columns;
    std::size_t rows = 0;
    // Fills the cells of one row, one per column. Each row is asked for once, in order; the
    // text it points to must stay valid until the write ends.
    std::function<void(std::size_t row, std::span<SqlCell> cells)> row;
    std::vector<std::string_view> updates;
    bool anyKnown = true;  // false: every code is new, a store may take a faster path
};

class SqlSession {
public:
    virtual ~SqlSession() = default;

    // Runs one statement, calling row (when set) for each row of its answer. The number of
    // rows it changed.
    virtual int64_t run(std::string_view sql, const SqlParams& params, const SqlRowReader& row) = 0;
    // The same for an answer of any size: the store keeps only part of it in memory at a
    // time. Inside a transaction.
    virtual void stream(std::string_view sql, const SqlParams& params, const SqlRowReader& row) = 0;
    // Runs one INSERT of one row; the id the database gave it, from the column idColumn.
    virtual int64_t insert(std::string_view sql, const SqlParams& params, std::string_view idColumn) = 0;
    // Inside the caller's transaction; the table has UNIQUE (COMID, CODE).
    virtual void upsert(const SqlUpsert& batch) = 0;

    // An expression giving the timestamp column as ISO text that parseIso reads.
    virtual std::string isoText(std::string_view column) const = 0;

    // A write transaction takes the write lock at once, so numbering cannot race.
    virtual void begin(bool readOnly) = 0;
    virtual void commit() = 0;
    virtual void rollback() noexcept = 0;
};

// True when the statement's answer has a row.
bool anyRow(SqlSession& session, std::string_view sql, const SqlParams& params);

// " ON CONFLICT (COMID, CODE) DO UPDATE SET A = excluded.A, ..." for an upsert.
std::string conflictUpdate(const SqlUpsert& batch);

// begin() now; rollback() when left before commit().
class SqlTransaction {
public:
    explicit SqlTransaction(SqlSession& session, bool readOnly = false);
    ~SqlTransaction();
    SqlTransaction(const SqlTransaction&) = delete;
    SqlTransaction& operator=(const SqlTransaction&) = delete;
    void commit();

private:
    SqlSession& session_;
    bool done_ = false;
};

}  // namespace velquora::store
