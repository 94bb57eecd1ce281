/*
 * Implements the store on a pool of PostgreSQL connections. Each operation goes through use,
 * directly or by way of onSession, which leases a live connection, runs the work and returns the
 * connection to the pool only if it is healthy and outside a transaction. Reads are repeated once
 * after a lost connection, writes are not. Connections are opened by open, which consults the
 * back-off first, so a server that is down is not tried on every call. The free functions at the
 * end check the URL and build the store.
 */
#include "server/store/postgres/PostgresStore.h"

#include <poll.h>

#include <type_traits>

#include "server/store/MasterWrites.h"
#include "server/store/Pool.h"
#include "server/store/SchemaVersion.h"
#include "server/store/SqlRecords.h"
#include "server/store/postgres/GuardedQuery.h"
#include "server/store/postgres/Pg.h"
#include "server/store/postgres/PgSession.h"
#include "server/store/postgres/Schema.h"
#include "server/store/postgres/Writes.h"

namespace velquora::store::postgres {

// Only settings written in the URL itself are seen here: PQconninfoParse does not fill in the
// environment, so PGPASSWORD passes. An empty password counts as none.
void refusePassword(const std::string& url)
{
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(url.c_str(), &error);
    if (options == nullptr) {
        // Copied before the message is freed on the next line.
        const std::string reason = error ? error : "out of memory";
        PQfreemem(error);
        throw StoreError("The PostgreSQL URL is not valid: " + reason);
    }
    bool hasPassword = false;
    for (PQconninfoOption* o = options; o->keyword != nullptr; ++o)
        if (std::string_view(o->keyword) == "password" && o->val != nullptr && *o->val != '\0')
            hasPassword = true;
    PQconninfoFree(options);
    if (hasPassword)
        throw StoreError(
            "The PostgreSQL URL carries a password, which anyone who can list processes would see: "
            "put it in PGPASSWORD or a password file (~/.pgpass, PGPASSFILE) instead");
}

namespace {

// A pooled connection the server has closed meanwhile (restart, idle timeout) has its
// goodbye waiting to be read: find out before trusting it with a write.
bool stale(Connection& connection)
{
    if (connection.broken()) return true;
    pollfd descriptor{PQsocket(connection.handle()), POLLIN, 0};
    // The zero timeout makes this a look, not a wait. An idle connection has nothing to read, so
    // silence means it is still usable; otherwise reading the input shows whether the server has
    // closed it.
    if (::poll(&descriptor, 1, 0) <= 0) return false;
    return PQconsumeInput(connection.handle()) == 0 || connection.broken();
}

class PostgresStore final : public Store {
public:
    PostgresStore(std::string url, const PostgresOptions& options)
        : url_(std::move(url)),
          idleInTransactionTimeout_(options.idleInTransactionTimeout),
          backoff_(options.reconnect),
          pool_([this] { return open(); }, PoolLimits{options.poolSize, options.poolSize, options.poolWait},
                [](const PoolLimits& limits) {
                    throw StoreBusy("All " + std::to_string(limits.most) +
                                    " PostgreSQL connections of this server stayed in use for " +
                                    std::to_string(limits.wait.count()) +
                                    " ms; the server is busy (pool-size, pool-wait)");
                })
    {
        // Connecting here makes an unreachable server fail at construction, not on the first
        // request. Version 0 means there are no tables yet, which is accepted only with
        // options.create, so that createSchema can follow.
        auto connection = live();
        if (const int version = schemaVersion(*connection); version != 0) {
            requireSchemaVersion(version, url_);
            checkQuerySafety(*connection);
        } else if (!options.create)
            throw noTablesError(url_);
    }

    std::optional<PoolFigures> pool() const override { return pool_.figures(); }

    bool hasSchema() override
    {
        return use(kRetry, [](Connection& c) { return postgres::hasSchema(c); });
    }

    bool createSchema(const std::vector<DemoCompany>& companies) override
    {
        return use(kOnce, [&](Connection& c) {
            PgSession session(c);
            SqlTransaction transaction(session);
            // Two processes creating the schema at once: the second waits, then finds it.
            c.exec("SELECT pg_advisory_xact_lock($1)", {paramText(kSchemaLock)});
            // Checked under the lock, which is held until the transaction ends, so no other
            // process using it can create the tables between this check and the commit.
            if (postgres::hasSchema(c)) return false;
            postgres::createSchema(c);
            // In the same transaction as the tables, so a failed import leaves no schema without
            // its companies.
            importCompanies(session, companies);
            transaction.commit();
            return true;
        });
    }

    std::optional<User> findUser(std::string_view name) override
    {
        return onSession(kRetry, [&](SqlSession& session) { return store::findUser(session, name); });
    }

    void addUser(const User& user) override
    {
        onSession(kOnce, [&](SqlSession& session) {
            store::addUser(session, user);
            // A dummy result: use stores what the work returns, and void cannot be stored.
            return true;
        });
    }

    bool setPasswordHash(std::string_view userName, std::string_view passwordHash) override
    {
        return onSession(kOnce, [&](SqlSession& session) {
            return store::setPasswordHash(session, userName, passwordHash);
        });
    }

    void addSession(const Session& session, std::string_view now, std::size_t keepPerUser) override
    {
        onSession(kOnce, [&](SqlSession& sql) {
            store::addSession(sql, session, now, keepPerUser);
            return true;
        });
    }

    std::optional<Session> findSession(std::string_view digest) override
    {
        return onSession(kRetry, [&](SqlSession& sql) { return store::findSession(sql, digest); });
    }

    bool removeSession(std::string_view digest) override
    {
        return onSession(kOnce, [&](SqlSession& sql) { return store::removeSession(sql, digest); });
    }

    std::optional<Company> findCompany(int32_t id) override
    {
        return onSession(kRetry, [&](SqlSession& session) { return store::findCompany(session, id); });
    }

    std::optional<Series> firstSalesSeries(int32_t companyId) override
    {
        return onSession(kRetry,
                         [&](SqlSession& session) { return store::firstSalesSeries(session, companyId); });
    }

    InsertOutcome insertSalesDocument(const NewSalesDocument& document, const InsertReply& reply) override
    {
        return use(kOnce, [&](Connection& c) { return postgres::insertSalesDocument(c, document, reply); });
    }

    QueryResult query(int32_t companyId, std::string_view sql, const QueryLimits& limits) override
    {
        return use(kRetry, [&](Connection& c) { return runGuardedQuery(c, companyId, sql, limits); });
    }

private:
    using Pool = store::Pool<Connection>;

    // Reads may go again on a fresh connection when the first one turns out lost; a write
    // may not, since the server may have committed it before the connection broke.
    static constexpr bool kRetry = true;
    static constexpr bool kOnce = false;

    // Makes one connection for the pool. Failed settings count as a failed connection, so the
    // back-off is told of success only after both steps.
    std::unique_ptr<Connection> open()
    {
        backoff_.check();
        try {
            auto connection = std::make_unique<Connection>(url_);
            connection->exec(
                "SET search_path = public; SET datestyle = ISO, YMD; SET client_encoding = 'UTF8'; "
                "SET idle_in_transaction_session_timeout = " +
                std::to_string(idleInTransactionTimeout_.count()));
            backoff_.succeeded();
            return connection;
        } catch (const StoreError& error) {
            // The server is up but full (its max_connections taken by all its clients): wait for
            // one of ours instead of failing calls at once for the back-off's while.
            if (noRoom(error.what())) throw NoRoomForConnection(error.what());
            backoff_.failed(error.what());
            throw;
        }
    }

    // Goes by the message text, because a failed connect arrives as a StoreError without an
    // SQLSTATE. Any other wording takes the ordinary back-off path.
    static bool noRoom(std::string_view reason)
    {
        return reason.find("too many clients") != std::string_view::npos ||
               reason.find("remaining connection slots are reserved") != std::string_view::npos;
    }

    // One connection found closed suggests that the server restarted and the other idle ones are
    // dead too, so they are all dropped instead of being tested one by one.
    Pool::Lease live()
    {
        for (;;) {
            auto lease = pool_.acquire();
            if (!stale(*lease)) return lease;
            lease.discard();
            pool_.discardIdle();
        }
    }

    // Runs work on a leased connection. With kRetry, a connection lost on attempt 0 leads to a
    // second run, and a loss on attempt 1 is thrown; a refused statement is thrown at once. The
    // work may therefore run twice and must not leave half a result in what it captures.
    template <class Work>
    std::invoke_result_t<Work&, Connection&> use(bool retry, Work&& work)
    {
        for (int attempt = 0;; ++attempt) {
            // Scoped to one pass, so a failed attempt gives its lease back before the next asks
            // for one; with a pool of one it would otherwise wait for itself.
            auto lease = live();
            try {
                auto result = work(*lease);
                keepIfClean(lease);
                return result;
            } catch (const PgError& error) {
                // By now the work's own objects are destroyed, so a transaction object in it has
                // had its chance to roll back.
                keepIfClean(lease);
                if (error.connectionLost()) pool_.discardIdle();
                if (!(retry && error.connectionLost() && attempt == 0)) throw;
            } catch (...) {
                keepIfClean(lease);
                throw;
            }
        }
    }

    // The statements both stores share, on a pooled connection.
    template <class Work>
    std::invoke_result_t<Work&, SqlSession&> onSession(bool retry, Work&& work)
    {
        return use(retry, [&](Connection& c) {
            PgSession session(c);
            return work(session);
        });
    }

    // Only an idle, healthy connection goes back to the pool.
    static void keepIfClean(Pool::Lease& lease)
    {
        // A connection still inside a transaction would hand its locks and uncommitted changes to
        // the next user.
        if (lease->broken() || PQtransactionStatus(lease->handle()) != PQTRANS_IDLE) lease.discard();
    }

    std::string url_;
    std::chrono::milliseconds idleInTransactionTimeout_;
    ReconnectBackoff backoff_;
    // Must stay last: its opener uses the members above, which have to be built before it and
    // destroyed after it.
    Pool pool_;
};

}  // namespace

// Tests the prefix only, and case matters; key=value connection text is not recognised.
bool isPostgresUrl(std::string_view database)
{
    return database.starts_with("postgresql://") || database.starts_with("postgres://");
}

void refusePasswordInUrl(const std::string& url)
{
    refusePassword(url);
}

// Needs no valid login. NO_ATTEMPT means the client never contacted the server, for instance
// because of bad parameters, so waiting would not help and it counts as an answer. A server that
// is still starting up rejects connections and gives false.
bool postgresAnswers(const std::string& url)
{
    const PGPing ping = PQping(url.c_str());
    return ping == PQPING_OK || ping == PQPING_NO_ATTEMPT;
}

std::shared_ptr<Store> openPostgresStore(const std::string& url, const PostgresOptions& options)
{
    // Checked first, so a refused URL never leads to a connection.
    refusePassword(url);
    return std::make_shared<PostgresStore>(url, options);
}

}  // namespace velquora::store::postgres
