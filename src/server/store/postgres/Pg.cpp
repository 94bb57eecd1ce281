/*
 * Sends statements through libpq and turns its results into owned objects or exceptions. Both exec
 * overloads pass what libpq returns to checked, which takes ownership and throws PgError for
 * anything but success. Values are then read from the Result as text, and paramText makes the text
 * that goes the other way.
 */
#include "server/store/postgres/Pg.h"

#include <charconv>

namespace velquora::store::postgres {

namespace {

std::string field(const PGresult* result, int code)
{
    const char* value = PQresultErrorField(result, code);
    return value ? value : "";
}

std::string firstLine(std::string text)
{
    if (auto end = text.find('\n'); end != std::string::npos) text.erase(end);
    return text;
}

}  // namespace

// The view is valid only while this Result lives. SQL NULL reads as empty text, so use isNull to
// tell them apart.
std::string_view Result::text(int row, int column) const
{
    return std::string_view(PQgetvalue(result_, row, column),
                            static_cast<std::size_t>(PQgetlength(result_, row, column)));
}

// The whole text must be a number: "12.5" parses as 12, stops at the point and throws. NULL throws
// too.
int64_t Result::integer(int row, int column) const
{
    const std::string_view value = text(row, column);
    int64_t number = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (error != std::errc() || end != value.data() + value.size())
        throw StoreError("Expected a whole number from the database, got '" + std::string(value) + "'");
    return number;
}

Result checked(PGconn* conn, PGresult* result, std::string_view what)
{
    // Owned before any check, so the throw below still frees it.
    Result owned(result);
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_SINGLE_TUPLE) return owned;
    std::string primary = result ? field(result, PG_DIAG_MESSAGE_PRIMARY) : std::string();
    if (primary.empty()) primary = firstLine(PQerrorMessage(conn));
    if (primary.empty()) primary = "no answer from the database server";
    // Without a result the SQLSTATE stays empty, which connectionLost() reads as a lost
    // connection.
    throw PgError(std::string(what) + ": " + primary,
                  result ? field(result, PG_DIAG_SQLSTATE) : std::string(), primary);
}

Connection::Connection(const std::string& conninfo)
{
    // Defaults first: whatever the URL itself says wins.
    const char* const keywords[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* const values[] = {"5", "vlqserver", conninfo.c_str(), nullptr};
    // The 1 makes libpq expand dbname as a full URL or key=value string.
    conn_ = PQconnectdbParams(keywords, values, 1);
    if (conn_ == nullptr) throw StoreError("Cannot connect to PostgreSQL: out of memory");
    if (PQstatus(conn_) != CONNECTION_OK) {
        // Copied before PQfinish frees the message; the destructor does not run when a constructor
        // throws.
        const std::string reason = firstLine(PQerrorMessage(conn_));
        PQfinish(conn_);
        conn_ = nullptr;
        throw StoreError("Cannot connect to PostgreSQL: " + reason);
    }
    // The server's notices (a grant that was there already, a shutdown under way) are not
    // for the clients; failures reach the caller as errors.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
}

Connection::~Connection()
{
    PQfinish(conn_);
}

Result Connection::exec(const std::string& sql)
{
    return checked(conn_, PQexec(conn_, sql.c_str()), "PostgreSQL statement failed");
}

Result Connection::exec(const std::string& sql, const std::vector<Param>& params)
{
    std::vector<const char*> values;
    values.reserve(params.size());
    // These pointers borrow from params, which outlives the call.
    for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
    return checked(conn_,
                   PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr, values.data(),
                                nullptr, nullptr, 0),
                   "PostgreSQL statement failed");
}

std::string paramText(int64_t value)
{
    return std::to_string(value);
}

// Gives the shortest text that reads back as the same double, so 0.1 travels as "0.1".
std::string paramText(double value)
{
    char buffer[32];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : std::string("NaN");
}

}  // namespace velquora::store::postgres
