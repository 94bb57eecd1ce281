#include "server/store/postgres/GuardedQuery.h"

#include <algorithm>
#include <array>

#include "server/store/postgres/Pg.h"
#include "server/store/postgres/ResultValues.h"
#include "server/store/postgres/Schema.h"
#include "server/store/postgres/SqlText.h"

namespace velquora::store::postgres {

namespace {

constexpr std::array<std::string_view, 5> kQueryStarts{"SELECT", "WITH", "VALUES", "TABLE", "("};

void checkKind(std::string_view sql)
{
    if (sql.size() > kMaxSqlBytes)
        throw QueryError("The query is too long (more than " + std::to_string(kMaxSqlBytes) + " bytes)");
    if (sql.find('\0') != std::string_view::npos) throw QueryError("The query holds a NUL character");
    const std::string keyword = firstKeyword(sql);
    if (keyword.empty()) throw QueryError("The query is empty");
    for (auto start : kQueryStarts)
        if (keyword == start) return;
    throw QueryError("Only a read-only SELECT is allowed, not " + keyword);
}

// What a refusal means for the user; a failure of the database itself goes on as it is.
[[noreturn]] void explain(const PgError& error, const QueryLimits& limits)
{
    const std::string& state = error.sqlState();
    if (state == "57014")
        throw QueryError("The query ran longer than " + std::to_string(limits.time.count()) +
                         " ms and was stopped");
    if (state == "42501")
        throw QueryError("Queries may read only the business tables (" + error.primary() + ")");
    if (state == "25006" || state == "0A000")
        throw QueryError("Only a read-only SELECT is allowed (" + error.primary() + ")");
    if (error.primary().find("multiple commands") != std::string::npos)
        throw QueryError("A query must be exactly one statement");
    // Syntax errors, unknown names, bad casts, division by zero: the query's own fault.
    if (state.size() == 5 && (state.starts_with("42") || state.starts_with("22") || state.starts_with("2F") ||
                              state.starts_with("21") || state.starts_with("54") || state.starts_with("0A")))
        throw QueryError("The query cannot run: " + error.primary());
    throw error;
}

// Rows come in batches, so a result over the limits is refused before it fills memory.
constexpr std::size_t kBatchRows = 1000;

std::vector<Column> columnsOf(const Result& rows, std::string_view sql)
{
    std::vector<Column> columns;
    const SpelledNames spelled(sql);
    for (int c = 0; c < rows.columns(); ++c) {
        Column column = columnOf(PQftype(rows.handle(), c), PQfmod(rows.handle(), c));
        column.name = spelled(PQfname(rows.handle(), c));
        columns.push_back(std::move(column));
    }
    return columns;
}

// Appends the batch's rows; returns the bytes of their text values.
std::size_t append(const Result& rows, QueryResult& result)
{
    std::size_t bytes = 0;
    for (int r = 0; r < rows.rows(); ++r) {
        std::vector<Value> row;
        row.reserve(result.columns.size());
        for (int c = 0; c < rows.columns(); ++c) {
            if (rows.isNull(r, c)) {
                row.emplace_back(std::monostate{});
                continue;
            }
            row.push_back(valueOf(PQftype(rows.handle(), c), rows.text(r, c)));
            if (const auto* text = std::get_if<std::string>(&row.back())) bytes += text->size();
        }
        result.rows.push_back(std::move(row));
    }
    return bytes;
}

QueryResult fetchAll(Connection& connection, std::string_view sql, const QueryLimits& limits)
{
    QueryResult result;
    std::size_t bytes = 0;
    const std::size_t batch = std::min(kBatchRows, limits.rows + 1);
    const std::string fetch = "FETCH FORWARD " + std::to_string(batch) + " FROM vq_rows";
    for (bool first = true;; first = false) {
        Result rows = connection.exec(fetch);
        if (first) result.columns = columnsOf(rows, sql);
        bytes += append(rows, result);
        if (result.rows.size() > limits.rows)
            throw QueryError("The query returns more than " + std::to_string(limits.rows) +
                             " rows; narrow it down");
        if (bytes > limits.bytes)
            throw QueryError("The query's result is larger than " +
                             std::to_string(limits.bytes / (std::size_t{1024} * 1024)) +
                             " MB; narrow it down");
        if (static_cast<std::size_t>(rows.rows()) < batch) return result;
    }
}

}  // namespace

QueryResult runGuardedQuery(Connection& connection, int32_t companyId, std::string_view sql,
                            const QueryLimits& limits)
{
    checkKind(sql);
    // The company and the limits are set as the server's own role; the role switch comes
    // last, and the reader may not call set_config() to undo any of it.
    Transaction transaction(connection, "BEGIN READ ONLY");
    connection.exec("SET LOCAL " + std::string(kCompanySetting) + " = " + std::to_string(companyId) +
                    "; SET LOCAL statement_timeout = " + std::to_string(limits.time.count()) +
                    "; SET LOCAL ROLE " + kReaderRole);
    try {
        connection.exec("DECLARE vq_rows NO SCROLL CURSOR FOR " + std::string(sql), {});
        return fetchAll(connection, sql, limits);
    } catch (const PgError& error) {
        if (error.connectionLost()) throw;
        explain(error, limits);
    }
}

}  // namespace velquora::store::postgres
