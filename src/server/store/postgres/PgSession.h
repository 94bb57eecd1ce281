#pragma once
// The shared statements (server/store/Sql.h) on a PostgreSQL connection: ? becomes $1, $2...,
// values travel as text, bulk writes go by COPY.
#include <memory>

#include "server/store/Sql.h"
#include "server/store/postgres/Pg.h"

namespace velquora::store::postgres {

// The statement with each ? outside quoted text numbered as PostgreSQL's $n.
std::string numberedParameters(std::string_view sql);

class PgSession final : public SqlSession {
public:
    // On a connection the caller keeps.
    explicit PgSession(Connection& connection) : connection_(connection) {}
    // On a connection of its own.
    explicit PgSession(std::unique_ptr<Connection> connection)
        : owned_(std::move(connection)), connection_(*owned_)
    {
    }

    int64_t run(std::string_view sql, const SqlParams& params, const SqlRowReader& row) override;
    // Through a cursor: this many rows at a time.
    void stream(std::string_view sql, const SqlParams& params, const SqlRowReader& row) override;
    int64_t insert(std::string_view sql, const SqlParams& params, std::string_view idColumn) override;
    void upsert(const SqlUpsert& batch) override;
    std::string isoText(std::string_view column) const override;
    void begin(bool readOnly) override;
    void commit() override;
    void rollback() noexcept override;

private:
    Result exec(std::string_view sql, const SqlParams& params);

    std::unique_ptr<Connection> owned_;
    Connection& connection_;
};

}  // namespace velquora::store::postgres
