#include "server/store/sqlite/Upgrade.h"

#include "server/store/SchemaTables.h"
#include "server/store/sqlite/Schema.h"
#include "server/store/sqlite/SqliteSession.h"

namespace velquora::store::sqlite {

namespace {

constexpr int kBusyTimeoutMs = 10'000;

class SqliteVersion final : public VersionedDatabase {
public:
    explicit SqliteVersion(Connection& connection) : connection_(connection), session_(connection) {}
    SqlSession& session() override { return session_; }
    int version() override { return schemaVersion(connection_); }
    // A write transaction here holds the database's write lock already.
    void lockForStep() override {}
    void recordVersion(int, int to) override
    {
        connection_.exec(("PRAGMA user_version = " + std::to_string(to)).c_str());
    }
    // SQLite cannot change a column's type: each table is made again with the new types
    // (foreign keys are off on this connection, so the old one can go), then its amounts
    // are made exact.
    void amountsToDecimal() override
    {
        for (const char* table : {"FINTRADE", "STORETRADELINES"}) {
            const std::string name(table);
            std::string columns;
            for (const ColumnDef& column : schemaTable(name).columns)
                columns.append(columns.empty() ? "" : ", ").append(column.name);
            const std::string renamed = name + "_NEW";
            connection_.exec(createTableSql(name, renamed).c_str());
            std::string copy = "INSERT INTO ";
            copy.append(renamed).append(" (").append(columns).append(") SELECT ").append(columns);
            copy.append(" FROM ").append(name).append("; DROP TABLE ").append(name);
            copy.append("; ALTER TABLE ").append(renamed).append(" RENAME TO ").append(name).append(";");
            connection_.exec(copy.c_str());
            // The old table's indexes went with it.
            connection_.exec(createIndexesSql(name).c_str());
        }
        for (const AmountColumn& column : amountColumns()) {
            const std::string update = amountUpdateSql(column);
            convertAmounts(session_, column, [&](int64_t id, const Decimal& amount) {
                session_.run(update, {amount.toDouble(), id}, {});
            });
        }
    }

private:
    Connection& connection_;
    SqliteSession session_;
};

}  // namespace

int upgradeSqliteDatabase(const std::string& path, const UpgradeProgress& progress)
{
    Connection connection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    sqlite3_busy_timeout(connection.handle(), kBusyTimeoutMs);
    // Steps that make a table again drop the old one while others still refer to it.
    connection.exec("PRAGMA foreign_keys = OFF");
    runNoTriggersOrViews(connection);
    SqliteVersion database(connection);
    return upgradeDatabase(database, path, progress);
}

}  // namespace velquora::store::sqlite
