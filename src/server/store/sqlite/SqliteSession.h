#pragma once
// The shared statements (server/store/Sql.h) on a SQLite connection.
#include <memory>

#include "server/store/Sql.h"
#include "server/store/sqlite/Sqlite.h"

namespace velquora::store::sqlite {

class SqliteSession final : public SqlSession {
public:
    // On a connection the caller keeps.
    explicit SqliteSession(Connection& connection) : connection_(connection) {}
    // On a connection of its own.
    explicit SqliteSession(std::unique_ptr<Connection> connection)
        : owned_(std::move(connection)), connection_(*owned_)
    {
    }

    int64_t run(std::string_view sql, const SqlParams& params, const SqlRowReader& row) override;
    // SQLite steps through the rows: every answer is held one row at a time.
    void stream(std::string_view sql, const SqlParams& params, const SqlRowReader& row) override
    {
        run(sql, params, row);
    }
    int64_t insert(std::string_view sql, const SqlParams& params, std::string_view idColumn) override;
    void upsert(const SqlUpsert& batch) override;
    std::string isoText(std::string_view column) const override { return std::string(column); }
    void begin(bool readOnly) override;
    void commit() override;
    void rollback() noexcept override;

private:
    std::unique_ptr<Connection> owned_;
    Connection& connection_;
};

}  // namespace velquora::store::sqlite
