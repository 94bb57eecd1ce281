/*
 * Puts the store on one SQLite file with two pools of connections. Writer connections carry the
 * changes and the store's own small reads, each wrapped in a short-lived SqliteSession; clients'
 * SQL goes to QueryConnections from the other pool. Opening the store switches the file to WAL, in
 * which readers and a writer do not block each other, and then checks the version of the tables.
 * Sales documents additionally queue on a mutex, so that threads of this process do not compete
 * for SQLite's single write lock.
 */
#include "server/store/sqlite/SqliteStore.h"

#include <mutex>
#include <type_traits>

#include "server/store/MasterWrites.h"
#include "server/store/Pool.h"
#include "server/store/SchemaVersion.h"
#include "server/store/SqlRecords.h"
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
    // The pools' lambdas capture this and read the path, options and timer, so those members have
    // to be initialized before a connection is made.
    SqliteStore(const std::string& path, const SqliteOptions& options)
        : path_(path),
          busyTimeoutMs_(options.busyTimeoutMs),
          queryMapBytes_(options.queryMapBytes),
          queryTempFileBytes_(options.queryTempFileBytes),
          runFileTriggers_(options.runFileTriggers),
          writers_([this] { return openWriter(); }, kIdleConnections),
          readers_(
              [this] {
                  return std::make_unique<QueryConnection>(path_, timer_, queryMapBytes_,
                                                           queryTempFileBytes_);
              },
              kIdleConnections)
    {
        // Taking a writer now makes a file that cannot be opened fail here, not at the first
        // request.
        auto writer = writers_.acquire();
        // Outside any transaction: the journal mode sticks to the file.
        writer->exec("PRAGMA journal_mode = WAL");
        const int version = sqlite::schemaVersion(*writer);
        // Version 0 means no tables. With create set that is accepted, and createSchema() can fill
        // the file later; without it the store refuses to open. A file that has tables must pass
        // the version check in both cases.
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
        SqliteSession session(*writer);
        SqlTransaction transaction(session);
        // The check sits inside the transaction that makes the tables, so its answer still holds
        // when they are created. If tables exist, the companies passed in are not imported.
        if (sqlite::hasSchema(*writer)) return false;
        sqlite::createSchema(*writer);
        importCompanies(session, companies);
        // Tables and companies become visible together; a failure before this point leaves neither
        // committed.
        transaction.commit();
        return true;
    }

    std::optional<User> findUser(std::string_view name) override
    {
        return onWriter([&](SqlSession& session) { return store::findUser(session, name); });
    }

    void addUser(const User& user) override
    {
        onWriter([&](SqlSession& session) { store::addUser(session, user); });
    }

    bool setPasswordHash(std::string_view userName, std::string_view passwordHash) override
    {
        return onWriter(
            [&](SqlSession& session) { return store::setPasswordHash(session, userName, passwordHash); });
    }

    void addSession(const Session& session, std::string_view now, std::size_t keepPerUser) override
    {
        onWriter([&](SqlSession& sql) {
            store::addSession(sql, session, now, keepPerUser);
            return true;
        });
    }

    std::optional<Session> findSession(std::string_view digest) override
    {
        return onWriter([&](SqlSession& sql) { return store::findSession(sql, digest); });
    }

    bool removeSession(std::string_view digest) override
    {
        return onWriter([&](SqlSession& sql) { return store::removeSession(sql, digest); });
    }

    std::optional<Company> findCompany(int32_t id) override
    {
        return onWriter([&](SqlSession& session) { return store::findCompany(session, id); });
    }

    std::optional<Series> firstSalesSeries(int32_t companyId) override
    {
        return onWriter([&](SqlSession& session) { return store::firstSalesSeries(session, companyId); });
    }

    InsertOutcome insertSalesDocument(const NewSalesDocument& document, const InsertReply& reply) override
    {
        // Writers of one process take turns here: SQLite's busy handler would otherwise put
        // the losers to sleep for up to 100 ms at a time while the lock was long free.
        const std::lock_guard<std::mutex> turn(writeTurn_);
        // Taken after the turn, so a waiting thread holds no connection, and given back before the
        // turn passes on, as locals are destroyed in reverse order.
        auto connection = writers_.acquire();
        return sqlite::insertSalesDocument(*connection, document, reply);
    }

    QueryResult query(int32_t companyId, std::string_view sql, const QueryLimits& limits) override
    {
        // Takes the same path as queryRows() and differs only in the form of the result.
        return queryRows(companyId, sql, limits).toQueryResult();
    }

    ResultRows queryRows(int32_t companyId, std::string_view sql, const QueryLimits& limits) override
    {
        auto connection = readers_.acquire();
        return connection->run(companyId, sql, limits);
    }

    std::optional<ResultRows> queryRowsFor(std::string_view userName, const UserAdmission& admit,
                                           std::string_view sql, const QueryLimits& limits) override
    {
        auto connection = readers_.acquire();
        return connection->runFor(userName, admit, sql, limits);
    }

private:
    std::unique_ptr<Connection> openWriter()
    {
        // Without the CREATE flag a missing file is an error, not a new empty database. NOMUTEX
        // leaves out the connection's own lock, so one thread at a time may use it: the one that
        // took it from the pool.
        auto connection = std::make_unique<Connection>(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
        sqlite3_busy_timeout(connection->handle(), busyTimeoutMs_);
        if (!runFileTriggers_) runNoTriggersOrViews(*connection);
        // SQLite keeps this setting per connection, and ignores a change made inside a
        // transaction, so it is set before the connection is first lent out.
        connection->exec("PRAGMA foreign_keys = ON");
        // Every committed document must survive a power cut, not only a crash.
        connection->exec("PRAGMA synchronous = FULL");
        return connection;
    }

    // The writers' connections also serve the store's own small reads.
    template <class Work>
    std::invoke_result_t<Work&, SqlSession&> onWriter(Work&& work)
    {
        // The session only borrows the connection and is destroyed before it goes back to the
        // pool. What the work returns must therefore not refer to the session.
        auto connection = writers_.acquire();
        SqliteSession session(*connection);
        return work(session);
    }

    // Members are initialized in the order declared here and destroyed in reverse, so the values
    // the pools' lambdas read stand before the pools.
    std::string path_;
    int busyTimeoutMs_;
    std::int64_t queryMapBytes_;
    std::int64_t queryTempFileBytes_;
    bool runFileTriggers_;
    // Held by insertSalesDocument() alone; the other writes rely on the busy timeout when the file
    // is locked.
    std::mutex writeTurn_;
    // Before the readers: their connections must be gone before it is.
    InterruptTimer timer_;
    Pool<Connection> writers_;
    Pool<QueryConnection> readers_;
};

}  // namespace

std::shared_ptr<Store> openSqliteStore(const std::string& path, const SqliteOptions& options)
{
    // Must come first, since the store's constructor opens the file without the right to create
    // it.
    if (options.create) preparePrivateFile(path);
    return std::make_shared<SqliteStore>(path, options);
}

}  // namespace velquora::store::sqlite
