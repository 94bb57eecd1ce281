/*
 * Runs the shared SQL layer's statements on one SQLite connection, either borrowed or owned.
 * Parameters are bound by position, rows are passed to a callback while the statement stands on
 * them, and the statement is finalized when the call ends. Transactions are plain SQL on the same
 * connection, so whatever runs between begin and commit belongs to them.
 */
#include "server/store/sqlite/SqliteSession.h"

namespace velquora::store::sqlite {

namespace {

// A view of the statement's current row, not a copy: the same object shows the next row after each
// step, so a callback must copy what it wants to keep.
class StatementRow final : public SqlRow {
public:
    explicit StatementRow(const Statement& statement) : statement_(statement) {}
    bool isNull(int column) const override { return statement_.isNull(column); }
    int64_t integer(int column) const override { return statement_.integer(column); }
    double real(int column) const override { return statement_.real(column); }
    std::string text(int column) const override { return statement_.text(column); }

private:
    const Statement& statement_;
};

void bindAll(Statement& statement, const SqlParams& params)
{
    // SQLite counts parameters from 1, so the first value goes to index 1.
    int index = 1;
    for (const SqlValue& value : params) {
        if (const auto* number = std::get_if<int64_t>(&value))
            statement.bind(index, *number);
        else if (const auto* real = std::get_if<double>(&value))
            statement.bind(index, *real);
        else if (const auto* text = std::get_if<std::string>(&value))
            statement.bind(index, std::string_view(*text));
        else
            statement.bindNull(index);
        ++index;
    }
}

// The cells' text stays put for the whole write, so it is bound without a copy.
void bindCells(Statement& statement, std::span<const SqlCell> cells)
{
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const int index = static_cast<int>(i) + 1;
        if (const auto* number = std::get_if<int64_t>(&cells[i]))
            statement.bind(index, *number);
        else if (const auto* real = std::get_if<double>(&cells[i]))
            statement.bind(index, *real);
        else if (const auto* text = std::get_if<std::string_view>(&cells[i]))
            statement.bindStatic(index, *text);
        else
            statement.bindNull(index);
    }
}

}  // namespace

int64_t SqliteSession::run(std::string_view sql, const SqlParams& params, const SqlRowReader& row)
{
    Statement statement(connection_, sql);
    bindAll(statement, params);
    const StatementRow current(statement);
    while (statement.step())
        if (row) row(current);
    // changes() still counts the last write before this statement.
    return sqlite3_stmt_readonly(statement.handle()) ? 0 : sqlite3_changes64(connection_.handle());
}

int64_t SqliteSession::insert(std::string_view sql, const SqlParams& params, std::string_view)
{
    run(sql, params, {});
    // The id is remembered per connection, so inserts made on other connections cannot disturb it.
    // SQLite needs no column name for this, hence the unnamed parameter.
    return connection_.lastInsertId();
}

void SqliteSession::upsert(const SqlUpsert& batch)
{
    std::string sql = "INSERT INTO " + std::string(batch.table) + " (";
    std::string values;
    for (std::string_view column : batch.columns) {
        // An empty placeholder list marks the first column, so the name must be appended before
        // the placeholder. Columns a and b give "(a, b) VALUES (?, ?)".
        sql.append(values.empty() ? "" : ", ").append(column);
        values.append(values.empty() ? "?" : ", ?");
    }
    // One statement prepared once, run for every row.
    Statement statement(connection_, sql + ") VALUES (" + values + ")" + conflictUpdate(batch));
    // One buffer serves all rows; a cell the callback leaves alone keeps the previous row's value.
    std::vector<SqlCell> cells(batch.columns.size());
    for (std::size_t row = 0; row < batch.rows; ++row) {
        batch.row(row, cells);
        bindCells(statement, cells);
        statement.run();
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        statement.reset();
    }
}

void SqliteSession::begin(bool readOnly)
{
    // IMMEDIATE takes the write lock at once, so waiting for another writer happens here and not
    // at the first write, after reads have already been made. Plain BEGIN takes no lock until
    // something is read.
    connection_.exec(readOnly ? "BEGIN" : "BEGIN IMMEDIATE");
}

void SqliteSession::commit()
{
    connection_.exec("COMMIT");
}

void SqliteSession::rollback() noexcept
{
    // Calls SQLite directly because exec() throws. The result is ignored: after some errors SQLite
    // has already rolled back by itself, and ROLLBACK then fails harmlessly.
    sqlite3_exec(connection_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace velquora::store::sqlite
