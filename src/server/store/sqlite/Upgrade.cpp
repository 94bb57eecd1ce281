#include "server/store/sqlite/Upgrade.h"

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

private:
    Connection& connection_;
    SqliteSession session_;
};

}  // namespace

int upgradeSqliteDatabase(const std::string& path, const UpgradeProgress& progress)
{
    Connection connection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    sqlite3_busy_timeout(connection.handle(), kBusyTimeoutMs);
    runNoTriggersOrViews(connection);
    SqliteVersion database(connection);
    return upgradeDatabase(database, path, progress);
}

}  // namespace velquora::store::sqlite
