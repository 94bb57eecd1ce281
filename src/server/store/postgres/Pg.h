#pragma once
// Thin RAII over libpq: a connection and a result (transactions: SqlTransaction on a
// PgSession). Every failure becomes store::StoreError naming what was being done, with the
// SQLSTATE kept for callers that tell a refused query from a broken server.
#include <libpq-fe.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/store/Store.h"

namespace velquora::store::postgres {

// A failure reported by the server for one statement.
class PgError : public StoreError {
public:
    PgError(const std::string& message, std::string sqlState, std::string primary)
        : StoreError(message), sqlState_(std::move(sqlState)), primary_(std::move(primary))
    {
    }
    const std::string& sqlState() const { return sqlState_; }
    // The server's own one-line message, without libpq's "ERROR:" and detail lines.
    const std::string& primary() const { return primary_; }
    // The connection itself failed (class 08, or no answer at all).
    bool connectionLost() const { return sqlState_.empty() || sqlState_.rfind("08", 0) == 0; }

private:
    std::string sqlState_;
    std::string primary_;
};

class Result {
public:
    explicit Result(PGresult* result) : result_(result) {}
    ~Result() { PQclear(result_); }
    Result(Result&& other) noexcept : result_(other.result_) { other.result_ = nullptr; }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    Result& operator=(Result&&) = delete;

    int rows() const { return PQntuples(result_); }
    int columns() const { return PQnfields(result_); }
    bool isNull(int row, int column) const { return PQgetisnull(result_, row, column) != 0; }
    std::string_view text(int row, int column) const;
    int64_t integer(int row, int column) const;  // throws StoreError for a non-integer
    PGresult* handle() const { return result_; }

private:
    PGresult* result_;
};

// A parameter in text form; nullopt is SQL NULL.
using Param = std::optional<std::string>;

class Connection {
public:
    // conninfo: a postgresql:// URL or key=value text. Throws StoreError (libpq's reason)
    // when the server cannot be reached or refuses the login.
    explicit Connection(const std::string& conninfo);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Statements without parameters, one or several; the last one's result.
    Result exec(const std::string& sql);
    // One statement with $1, $2... parameters in text form.
    Result exec(const std::string& sql, const std::vector<Param>& params);

    bool broken() const { return PQstatus(conn_) != CONNECTION_OK; }
    PGconn* handle() const { return conn_; }

private:
    PGconn* conn_ = nullptr;
};

// Throws PgError unless the result is a success (commands or rows).
Result checked(PGconn* conn, PGresult* result, std::string_view what);

// Integers and doubles as parameter text.
std::string paramText(int64_t value);
std::string paramText(double value);

}  // namespace velquora::store::postgres
