#include "server/store/sqlite/SqliteStore.h"

#include <mutex>

#include "server/store/MasterWrites.h"
#include "server/store/Pool.h"
#include "server/store/SchemaVersion.h"
#include "server/store/sqlite/InterruptTimer.h"
#include "server/store/sqlite/PrivateFile.h"
#include "server/store/sqlite/QueryConnection.h"
#include "server/store/sqlite/Schema.h"
#include "server/store/sqlite/Sqlite.h"
#include "server/store/sqlite/SqliteSession.h"
#include "server/store/sqlite/Writes.h"

namespace velquora::store::sqlite {

namespace {

constexpr std::size_t kIdleConnections = 16;

class SqliteStore final : public Store {
public:
    SqliteStore(const std::string& path, const SqliteOptions& options)
        : path_(path),
          busyTimeoutMs_(options.busyTimeoutMs),
          writers_([this] { return openWriter(); }, kIdleConnections),
          readers_([this] { return std::make_unique<QueryConnection>(path_, timer_); }, kIdleConnections)
    {
        auto writer = writers_.acquire();
        // Outside any transaction: the journal mode sticks to the file.
        writer->exec("PRAGMA journal_mode = WAL");
        const int version = sqlite::schemaVersion(*writer);
        if (!options.create && version == 0) throw noTablesError(path);
        if (version != 0) requireSchemaVersion(version, path);
    }

    bool hasSchema() override
    {
        auto writer = writers_.acquire();
        return sqlite::hasSchema(*writer);
    }

    bool createSchema(const std::vector<DemoCompany>& companies) override
    {
        auto writer = writers_.acquire();
        Transaction transaction(*writer);
        if (sqlite::hasSchema(*writer)) return false;
        sqlite::createSchema(*writer);
        SqliteSession session(*writer);
        importCompanies(session, companies);
        transaction.commit();
        return true;
    }

    std::optional<User> findUser(std::string_view name) override
    {
        auto connection = writers_.acquire();
        Statement select(*connection, "SELECT NAME, COMID, PASSWORDHASH, DISABLED FROM USERS WHERE NAME = ?");
        select.bind(1, name);
        if (!select.step()) return std::nullopt;
        return User{select.text(0), static_cast<int32_t>(select.integer(1)), select.text(2),
                    select.integer(3) != 0};
    }

    void addUser(const User& user) override
    {
        auto connection = writers_.acquire();
        Transaction transaction(*connection);
        if (!companyExists(*connection, user.companyId))
            throw StoreError("There is no company " + std::to_string(user.companyId));
        Statement taken(*connection, "SELECT 1 FROM USERS WHERE NAME = ?");
        taken.bind(1, user.name);
        if (taken.step()) throw StoreError("The user " + user.name + " already exists");
        Statement insert(*connection, "INSERT INTO USERS (NAME, COMID, PASSWORDHASH) VALUES (?, ?, ?)");
        insert.bind(1, user.name)
            .bind(2, static_cast<int64_t>(user.companyId))
            .bind(3, user.passwordHash)
            .run();
        transaction.commit();
    }

    bool setPasswordHash(std::string_view userName, std::string_view passwordHash) override
    {
        auto connection = writers_.acquire();
        Statement update(*connection, "UPDATE USERS SET PASSWORDHASH = ? WHERE NAME = ?");
        update.bind(1, passwordHash).bind(2, userName).run();
        return sqlite3_changes(connection->handle()) > 0;
    }

    std::optional<Company> findCompany(int32_t id) override
    {
        auto connection = writers_.acquire();
        Statement select(*connection, "SELECT ID, CODE, NAME FROM COMPANY WHERE ID = ?");
        select.bind(1, static_cast<int64_t>(id));
        if (!select.step()) return std::nullopt;
        return Company{static_cast<int32_t>(select.integer(0)), select.text(1), select.text(2)};
    }

    std::optional<Series> firstSalesSeries(int32_t companyId) override
    {
        auto connection = writers_.acquire();
        Statement select(
            *connection,
            "SELECT S.CODEID, S.CODE, S.DESCR FROM DOCSERIES S, FINCUSTDOCTYPE T "
            "WHERE S.COMID = ? AND S.DOMAINTYPE = ? AND S.DOCTYPEID = T.CODEID AND T.COMID = S.COMID "
            "AND T.TNACODE = ? ORDER BY S.CODEID LIMIT 1");
        select.bind(1, static_cast<int64_t>(companyId))
            .bind(2, static_cast<int64_t>(kCustomerDomain))
            .bind(3, static_cast<int64_t>(kSalesTypeCode));
        if (!select.step()) return std::nullopt;
        return Series{static_cast<int32_t>(select.integer(0)), select.text(1), select.text(2)};
    }

    InsertOutcome insertSalesDocument(const NewSalesDocument& document) override
    {
        // Writers of one process take turns here: SQLite's busy handler would otherwise put
        // the losers to sleep for up to 100 ms at a time while the lock was long free.
        const std::lock_guard<std::mutex> turn(writeTurn_);
        auto connection = writers_.acquire();
        return sqlite::insertSalesDocument(*connection, document);
    }

    QueryResult query(int32_t companyId, std::string_view sql, const QueryLimits& limits) override
    {
        return queryRows(companyId, sql, limits).toQueryResult();
    }

    ResultRows queryRows(int32_t companyId, std::string_view sql, const QueryLimits& limits) override
    {
        auto connection = readers_.acquire();
        return connection->run(companyId, sql, limits);
    }

private:
    std::unique_ptr<Connection> openWriter()
    {
        auto connection = std::make_unique<Connection>(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
        sqlite3_busy_timeout(connection->handle(), busyTimeoutMs_);
        connection->exec("PRAGMA foreign_keys = ON");
        // Every committed document must survive a power cut, not only a crash.
        connection->exec("PRAGMA synchronous = FULL");
        return connection;
    }

    static bool companyExists(Connection& connection, int32_t id)
    {
        Statement select(connection, "SELECT 1 FROM COMPANY WHERE ID = ?");
        select.bind(1, static_cast<int64_t>(id));
        return select.step();
    }

    std::string path_;
    int busyTimeoutMs_;
    std::mutex writeTurn_;
    // Before the readers: their connections must be gone before it is.
    InterruptTimer timer_;
    Pool<Connection> writers_;
    Pool<QueryConnection> readers_;
};

}  // namespace

std::shared_ptr<Store> openSqliteStore(const std::string& path, const SqliteOptions& options)
{
    if (options.create) preparePrivateFile(path);
    return std::make_shared<SqliteStore>(path, options);
}

}  // namespace velquora::store::sqlite
