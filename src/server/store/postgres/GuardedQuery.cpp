#include "server/store/postgres/GuardedQuery.h"

#include <poll.h>

#include <array>
#include <atomic>
#include <exception>
#include <optional>

#include "server/store/postgres/Pg.h"
#include "server/store/postgres/ResultValues.h"
#include "server/store/postgres/Schema.h"
#include "server/store/postgres/SqlText.h"

namespace velquora::store::postgres {

namespace {

// Ends a query's transaction and lets go of any session-level advisory lock, which outlives
// the transaction (the reader may not take one, but the pool must not depend on that alone).
constexpr const char* kEndQuery = "ROLLBACK; SELECT pg_advisory_unlock_all()";

// What the statement's own row check fails with when a row is over the byte budget: a cast
// PostgreSQL refuses with the word quoted, the one error an expression can raise by itself.
constexpr std::string_view kRowOverBudget = "vq_row_over_budget";

constexpr std::array<std::string_view, 5> kQueryStarts{"SELECT", "WITH", "VALUES", "TABLE", "("};

void checkKind(std::string_view sql)
{
    if (sql.size() > kMaxSqlBytes)
        throw QueryError(QueryProblem::OverLimit,
                         "The query is too long (more than " + std::to_string(kMaxSqlBytes) + " bytes)");
    if (sql.find('\0') != std::string_view::npos)
        throw QueryError(QueryProblem::Refused, "The query holds a NUL character");
    const std::string keyword = firstKeyword(sql);
    if (keyword.empty()) throw QueryError(QueryProblem::Refused, "The query is empty");
    for (auto start : kQueryStarts)
        if (keyword == start) return;
    throw QueryError(QueryProblem::Refused, "Only a read-only SELECT is allowed, not " + keyword);
}

// What a refusal means for the user; a failure of the database itself goes on as it is.
[[noreturn]] void explain(const PgError& error, const QueryLimits& limits)
{
    const std::string& state = error.sqlState();
    if (state == "57014")
        throw QueryError(
            QueryProblem::OverLimit,
            "The query ran longer than " + std::to_string(limits.time.count()) + " ms and was stopped");
    if (state == "55P03")
        throw QueryError(QueryProblem::OverLimit, "The query waited longer than " +
                                                      std::to_string(limits.time.count()) +
                                                      " ms for a lock and was stopped");
    if (state == "42501")
        throw QueryError(QueryProblem::Refused,
                         "Queries may read only the business tables (" + error.primary() + ")");
    if (state == "25006" || state == "0A000")
        throw QueryError(QueryProblem::Refused,
                         "Only a read-only SELECT is allowed (" + error.primary() + ")");
    if (state == "22P02" && error.primary().find(kRowOverBudget) != std::string::npos)
        throw QueryError(QueryProblem::OverLimit,
                         "A row of the query's result is larger than " +
                             std::to_string(limits.bytes / (std::size_t{1024} * 1024)) +
                             " MB; narrow it down");
    if (error.primary().find("multiple commands") != std::string::npos)
        throw QueryError(QueryProblem::Refused, "A query must be exactly one statement");
    // Syntax errors, unknown names, bad casts, division by zero: the query's own fault.
    if (state.size() == 5 && (state.starts_with("42") || state.starts_with("22") || state.starts_with("2F") ||
                              state.starts_with("21") || state.starts_with("54") || state.starts_with("0A")))
        throw QueryError(QueryProblem::Refused, "The query cannot run: " + error.primary());
    throw error;
}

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

// Appends the rows; returns the bytes of their text values.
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

void cancel(PGconn* conn)
{
    PGcancel* handle = PQgetCancel(conn);
    if (!handle) return;
    char reason[256];
    PQcancel(handle, reason, sizeof reason);
    PQfreeCancel(handle);
}

// Waits until PQgetResult() would not block, looking at the flag a few times a second; once
// it turns true the statement is cancelled and the wait ends. True when it cancelled.
bool cancelledWhileWaiting(PGconn* conn, const std::atomic<bool>* flag)
{
    if (!flag) return false;
    constexpr int kPollMs = 100;
    while (true) {
        if (flag->load()) {
            cancel(conn);
            return true;
        }
        if (PQisBusy(conn) == 0) return false;
        pollfd socket{PQsocket(conn), POLLIN, 0};
        // A lost connection is left for PQgetResult() to report.
        if (socket.fd < 0 || ::poll(&socket, 1, kPollMs) < 0 || PQconsumeInput(conn) == 0) return false;
    }
}

// The whole query is one statement, so the server's statement timeout covers all of it, and
// the server stops after one row more than the limit. Rows are read one at a time: a result
// over the byte budget is cancelled before it fills memory.
QueryResult fetchAll(Connection& connection, std::string_view sql, std::string_view statement,
                     const QueryLimits& limits)
{
    PGconn* conn = connection.handle();
    // The newline ends a comment the statement may end with. Each row's size as text (what
    // libpq would receive) is checked by PostgreSQL before the row is sent: libpq holds a
    // whole row before the server could count it, so a row over the budget must never leave.
    const std::string budget = std::to_string(limits.bytes);
    const std::string wrapped = "SELECT * FROM (\n" + std::string(statement) +
                                "\n) AS vq_rows WHERE CASE WHEN octet_length(vq_rows::text) > " + budget +
                                " THEN ('" + std::string(kRowOverBudget) +
                                " ' || octet_length(vq_rows::text))::int ELSE 0 END = 0 LIMIT " +
                                std::to_string(limits.rows + 1);
    if (PQsendQueryParams(conn, wrapped.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 0)
        checked(conn, nullptr, "PostgreSQL statement failed");
    PQsetSingleRowMode(conn);
    QueryResult result;
    std::size_t bytes = 0;
    bool described = false;
    std::optional<QueryError> over;
    std::optional<PgError> failure;
    std::exception_ptr refused;  // thrown by limits.holding
    std::size_t reportAt = 0;
    bool cancelled = false;
    // Every result is read, also after a failure or a cancel: the connection is then ready
    // for the next statement.
    while (true) {
        if (!cancelled && cancelledWhileWaiting(conn, limits.cancelled)) {
            cancelled = true;
            if (!over) over = QueryError(QueryProblem::Refused, kQueryCancelled);
            result.rows.clear();
        }
        PGresult* raw = PQgetResult(conn);
        if (!raw) break;
        const ExecStatusType status = PQresultStatus(raw);
        if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK) {
            try {
                checked(conn, raw, "PostgreSQL statement failed");
            } catch (const PgError& error) {
                if (!over && !failure) failure = error;
            }
            continue;
        }
        const Result rows(raw);
        if (over) continue;
        if (!described) {
            result.columns = columnsOf(rows, sql);
            described = true;
        }
        bytes += append(rows, result);
        if (result.rows.size() > limits.rows)
            over = QueryError(
                QueryProblem::OverLimit,
                "The query returns more than " + std::to_string(limits.rows) + " rows; narrow it down");
        else if (bytes > limits.bytes)
            over = QueryError(QueryProblem::OverLimit,
                              "The query's result is larger than " +
                                  std::to_string(limits.bytes / (std::size_t{1024} * 1024)) +
                                  " MB; narrow it down");
        const std::size_t held = bytes + result.rows.size() * result.columns.size() * sizeof(Value);
        if (!over && limits.holding && held >= reportAt) {
            try {
                limits.holding(held);
            } catch (...) {
                refused = std::current_exception();
                over = QueryError(QueryProblem::OverLimit, "refused");  // stands for `refused` meanwhile
            }
            reportAt = held + kHoldingReportBytes;
        }
        if (over) {
            cancel(conn);
            result.rows.clear();
        }
    }
    if (refused) std::rethrow_exception(refused);
    if (over) throw *over;
    if (failure) throw *failure;
    return result;
}

}  // namespace

QueryResult runGuardedQuery(Connection& connection, int32_t companyId, std::string_view sql,
                            const QueryLimits& limits)
{
    checkKind(sql);
    const StatementText statement = firstStatement(sql);
    if (statement.more) throw QueryError(QueryProblem::Refused, "A query must be exactly one statement");
    // The company and the limits are set as the server's own role; the role switch comes
    // last, and the reader may not call set_config() to undo any of it.
    const std::string time = std::to_string(limits.time.count());
    connection.exec("BEGIN READ ONLY; SET LOCAL " + std::string(kCompanySetting) + " = " +
                    std::to_string(companyId) + "; SET LOCAL statement_timeout = " + time +
                    "; SET LOCAL lock_timeout = " + time + "; SET LOCAL ROLE " + kReaderRole);
    // Whatever happened, the connection goes back to the pool with no transaction and no
    // session lock left over from this query.
    struct Reset {
        Connection& connection;
        ~Reset()
        {
            try {
                if (!connection.broken()) connection.exec(kEndQuery);
            } catch (...) {
                // Left unclean: the pool closes it rather than give it to the next caller.
            }
        }
    } reset{connection};
    try {
        return fetchAll(connection, sql, statement.statement, limits);
    } catch (const PgError& error) {
        if (error.connectionLost()) throw;
        explain(error, limits);
    }
}

}  // namespace velquora::store::postgres
