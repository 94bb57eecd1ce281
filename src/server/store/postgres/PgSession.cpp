/*
 * Runs the shared SQL statements on a PostgreSQL connection. Parameterised calls go through the
 * private exec, which renumbers the placeholders and turns the values into text; results come back
 * row by row through one reused ResultRow. Large reads go through a cursor and bulk writes through
 * COPY. Both stream and the staging route of upsert need a transaction already begun, since the
 * cursor and the temporary table last no longer than that.
 */
#include "server/store/postgres/PgSession.h"

#include <charconv>
#include <type_traits>
#include <variant>

#include "server/store/postgres/CopyIn.h"

namespace velquora::store::postgres {

namespace {

// Rows held at a time by a stream, whatever the size of the whole answer.
constexpr int kFetchRows = 10'000;

// One row view moved along a Result with at(). It holds a reference, so it must not outlive the
// Result, and a reader must copy what it wants to keep after its call returns.
class ResultRow final : public SqlRow {
public:
    explicit ResultRow(const Result& result) : result_(result) {}
    void at(int row) { row_ = row; }
    bool isNull(int column) const override { return result_.isNull(row_, column); }
    int64_t integer(int column) const override { return result_.integer(row_, column); }
    double real(int column) const override
    {
        const std::string_view text = result_.text(row_, column);
        double value = 0;
        // As with integers, the whole text must parse; NULL reads as empty and throws, so test
        // isNull first.
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size())
            throw StoreError("Expected a number from the database, got '" + std::string(text) + "'");
        return value;
    }
    std::string text(int column) const override { return std::string(result_.text(row_, column)); }

private:
    const Result& result_;
    int row_ = 0;
};

// Any alternative other than these three becomes SQL NULL.
Param paramOf(const SqlValue& value)
{
    if (const auto* number = std::get_if<int64_t>(&value)) return paramText(*number);
    if (const auto* real = std::get_if<double>(&value)) return paramText(*real);
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    return std::nullopt;
}

// Returns the row count, which stream compares with the fetch size. An empty reader is allowed:
// the rows are then only counted.
int readRows(const Result& result, const SqlRowReader& row)
{
    ResultRow current(result);
    for (int r = 0; r < result.rows(); ++r) {
        current.at(r);
        if (row) row(current);
    }
    return result.rows();
}

void copyField(CopyRows& rows, const SqlCell& cell)
{
    std::visit(
        [&rows](const auto& value) {
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::monostate>)
                rows.null();
            else
                rows.field(value);
        },
        cell);
}

std::string joined(const std::vector<std::string_view>& columns)
{
    std::string text;
    for (std::string_view column : columns) text.append(text.empty() ? "" : ", ").append(column);
    return text;
}

}  // namespace

// "A = ? AND B = '?' AND C = ?" becomes "A = $1 AND B = '?' AND C = $2". Only single quotes count
// as quoting, so a ? in an SQL comment or a quoted identifier would be numbered as well.
std::string numberedParameters(std::string_view sql)
{
    std::string out;
    out.reserve(sql.size() + 16);
    int next = 0;
    bool quoted = false;
    for (char c : sql) {
        if (c == '\'') quoted = !quoted;  // '' inside text toggles twice: still inside
        if (c == '?' && !quoted)
            out += "$" + std::to_string(++next);
        else
            out += c;
    }
    return out;
}

Result PgSession::exec(std::string_view sql, const SqlParams& params)
{
    std::vector<Param> values;
    values.reserve(params.size());
    for (const SqlValue& value : params) values.push_back(paramOf(value));
    return connection_.exec(numberedParameters(sql), values);
}

int64_t PgSession::run(std::string_view sql, const SqlParams& params, const SqlRowReader& row)
{
    Result result = exec(sql, params);
    readRows(result, row);
    // The count arrives as text and is empty for commands that touch no rows; the parse then fails
    // and count stays 0. A write with RETURNING yields rows, so it returns 0 as well.
    const std::string_view changed = PQcmdTuples(result.handle());
    int64_t count = 0;
    std::from_chars(changed.data(), changed.data() + changed.size(), count);
    // A SELECT reports its rows here too; only writes count as changes.
    return PQresultStatus(result.handle()) == PGRES_TUPLES_OK ? 0 : count;
}

// The cursor name is fixed, so a reader must not start another stream on the same connection.
void PgSession::stream(std::string_view sql, const SqlParams& params, const SqlRowReader& row)
{
    exec("DECLARE SHARED_STREAM NO SCROLL CURSOR FOR " + std::string(sql), params);
    const std::string fetch = "FETCH " + std::to_string(kFetchRows) + " FROM SHARED_STREAM";
    // A short fetch is the last: 25,000 rows come as 10,000, 10,000 and 5,000, while 20,000 need a
    // third, empty fetch to find the end.
    while (readRows(connection_.exec(fetch), row) == kFetchRows) {
    }
    connection_.exec("CLOSE SHARED_STREAM");
}

// RETURNING is appended, so the statement must not end in a semicolon or have a RETURNING of its
// own, and it must insert a row.
int64_t PgSession::insert(std::string_view sql, const SqlParams& params, std::string_view idColumn)
{
    return exec(std::string(sql) + " RETURNING " + std::string(idColumn), params).integer(0, 0);
}

// anyKnown is the caller's word and is not checked here: if it is false and a code exists already,
// the direct COPY fails on the unique key.
void PgSession::upsert(const SqlUpsert& batch)
{
    const std::string table(batch.table);
    const std::string columns = joined(batch.columns);
    // Only new codes: straight in, the bulk path's own speed. Otherwise through a staging
    // table with the target's column types; it lives until the end of the caller's
    // transaction, or until the next import in it drops it.
    const std::string staging = "pg_temp.IMPORT_" + table;
    if (batch.anyKnown)
        connection_.exec("DROP TABLE IF EXISTS " + staging + "; CREATE TEMPORARY TABLE IMPORT_" + table +
                         " ON COMMIT DROP AS SELECT " + columns + " FROM " + table + " WITH NO DATA");
    CopyIn copy(connection_, batch.anyKnown ? "COPY " + staging + " FROM STDIN"
                                            : "COPY " + table + " (" + columns + ") FROM STDIN");
    // Reused for each row without clearing, so batch.row must set every cell or the previous row's
    // value is written again.
    std::vector<SqlCell> cells(batch.columns.size());
    for (std::size_t row = 0; row < batch.rows; ++row) {
        batch.row(row, cells);
        for (const SqlCell& cell : cells) copyField(copy.rows(), cell);
        copy.rows().endRow();
        copy.send();
    }
    // The COPY must end before the connection can take the next statement.
    copy.finish();
    if (!batch.anyKnown) return;
    // ORDER BY ctid keeps the file's order, so new ids follow it as on SQLite.
    connection_.exec("INSERT INTO " + table + " (" + columns + ") SELECT " + columns + " FROM " + staging +
                     " ORDER BY ctid" + conflictUpdate(batch));
    connection_.exec("DROP TABLE " + staging);
}

std::string PgSession::isoText(std::string_view column) const
{
    return "to_char(" + std::string(column) + ", 'YYYY-MM-DD HH24:MI:SS.MS')";
}

void PgSession::begin(bool readOnly)
{
    connection_.exec(readOnly ? "BEGIN READ ONLY" : "BEGIN");
}

// After a failed statement PostgreSQL answers COMMIT by rolling back, without an error, so callers
// must not swallow a failure and then commit.
void PgSession::commit()
{
    connection_.exec("COMMIT");
}

void PgSession::rollback() noexcept
{
    try {
        if (!connection_.broken()) connection_.exec("ROLLBACK");
    } catch (...) {
        // The connection is lost or unusable: the server rolls back on its own.
    }
}

}  // namespace velquora::store::postgres
