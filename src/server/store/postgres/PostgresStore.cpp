#include "server/store/postgres/PostgresStore.h"

#include <poll.h>

#include <type_traits>

#include "server/store/MasterWrites.h"
#include "server/store/Pool.h"
#include "server/store/SchemaVersion.h"
#include "server/store/postgres/GuardedQuery.h"
#include "server/store/postgres/Pg.h"
#include "server/store/postgres/PgSession.h"
#include "server/store/postgres/Schema.h"
#include "server/store/postgres/Writes.h"

namespace velquora::store::postgres {

void refusePassword(const std::string& url)
{
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(url.c_str(), &error);
    if (options == nullptr) {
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
    if (::poll(&descriptor, 1, 0) <= 0) return false;
    return PQconsumeInput(connection.handle()) == 0 || connection.broken();
}

class PostgresStore final : public Store {
public:
    PostgresStore(std::string url, const PostgresOptions& options)
        : url_(std::move(url)),
          idleInTransactionTimeout_(options.idleInTransactionTimeout),
          pool_([this] { return open(); }, options.idleConnections)
    {
        auto connection = live();
        if (const int version = schemaVersion(*connection); version != 0) {
            requireSchemaVersion(version, url_);
            checkQuerySafety(*connection);
        } else if (!options.create)
            throw noTablesError(url_);
    }

    bool hasSchema() override
    {
        return use(kRetry, [](Connection& c) { return postgres::hasSchema(c); });
    }

    bool createSchema(const std::vector<DemoCompany>& companies) override
    {
        return use(kOnce, [&](Connection& c) {
            Transaction transaction(c);
            // Two processes creating the schema at once: the second waits, then finds it.
            c.exec("SELECT pg_advisory_xact_lock($1)", {paramText(kSchemaLock)});
            if (postgres::hasSchema(c)) return false;
            postgres::createSchema(c);
            PgSession session(c);
            importCompanies(session, companies);
            transaction.commit();
            return true;
        });
    }

    std::optional<User> findUser(std::string_view name) override
    {
        return use(kRetry, [&](Connection& c) -> std::optional<User> {
            Result row = c.exec("SELECT NAME, COMID, PASSWORDHASH, DISABLED FROM USERS WHERE NAME = $1",
                                {std::string(name)});
            if (row.rows() == 0) return std::nullopt;
            return User{std::string(row.text(0, 0)), static_cast<int32_t>(row.integer(0, 1)),
                        std::string(row.text(0, 2)), row.integer(0, 3) != 0};
        });
    }

    void addUser(const User& user) override
    {
        use(kOnce, [&](Connection& c) {
            Transaction transaction(c);
            const std::string company = paramText(int64_t{user.companyId});
            if (c.exec("SELECT 1 FROM COMPANY WHERE ID = $1", {company}).rows() == 0)
                throw StoreError("There is no company " + std::to_string(user.companyId));
            if (c.exec("SELECT 1 FROM USERS WHERE NAME = $1", {user.name}).rows() != 0)
                throw StoreError("The user " + user.name + " already exists");
            c.exec("INSERT INTO USERS (NAME, COMID, PASSWORDHASH) VALUES ($1, $2, $3)",
                   {user.name, company, user.passwordHash});
            transaction.commit();
            return true;
        });
    }

    bool setPasswordHash(std::string_view userName, std::string_view passwordHash) override
    {
        return use(kOnce, [&](Connection& c) {
            Result updated = c.exec("UPDATE USERS SET PASSWORDHASH = $1 WHERE NAME = $2",
                                    {std::string(passwordHash), std::string(userName)});
            return std::string_view(PQcmdTuples(updated.handle())) != "0";
        });
    }

    std::optional<Company> findCompany(int32_t id) override
    {
        return use(kRetry, [&](Connection& c) -> std::optional<Company> {
            Result row = c.exec("SELECT ID, CODE, NAME FROM COMPANY WHERE ID = $1", {paramText(int64_t{id})});
            if (row.rows() == 0) return std::nullopt;
            return Company{static_cast<int32_t>(row.integer(0, 0)), std::string(row.text(0, 1)),
                           std::string(row.text(0, 2))};
        });
    }

    std::optional<Series> firstSalesSeries(int32_t companyId) override
    {
        return use(kRetry, [&](Connection& c) -> std::optional<Series> {
            Result row = c.exec(
                "SELECT S.CODEID, S.CODE, S.DESCR FROM DOCSERIES S, FINCUSTDOCTYPE T "
                "WHERE S.COMID = $1 AND S.DOMAINTYPE = $2 AND S.DOCTYPEID = T.CODEID "
                "AND T.COMID = S.COMID AND T.TNACODE = $3 ORDER BY S.CODEID LIMIT 1",
                {paramText(int64_t{companyId}), paramText(int64_t{kCustomerDomain}),
                 paramText(int64_t{kSalesTypeCode})});
            if (row.rows() == 0) return std::nullopt;
            return Series{static_cast<int32_t>(row.integer(0, 0)), std::string(row.text(0, 1)),
                          std::string(row.text(0, 2))};
        });
    }

    InsertOutcome insertSalesDocument(const NewSalesDocument& document) override
    {
        return use(kOnce, [&](Connection& c) { return postgres::insertSalesDocument(c, document); });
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

    std::unique_ptr<Connection> open()
    {
        auto connection = std::make_unique<Connection>(url_);
        connection->exec(
            "SET search_path = public; SET datestyle = ISO, YMD; SET client_encoding = 'UTF8'; "
            "SET idle_in_transaction_session_timeout = " +
            std::to_string(idleInTransactionTimeout_.count()));
        return connection;
    }

    Pool::Lease live()
    {
        for (;;) {
            auto lease = pool_.acquire();
            if (!stale(*lease)) return lease;
            lease.discard();
        }
    }

    template <class Work>
    std::invoke_result_t<Work&, Connection&> use(bool retry, Work&& work)
    {
        for (int attempt = 0;; ++attempt) {
            auto lease = live();
            try {
                auto result = work(*lease);
                keepIfClean(lease);
                return result;
            } catch (const PgError& error) {
                keepIfClean(lease);
                if (!(retry && error.connectionLost() && attempt == 0)) throw;
            } catch (...) {
                keepIfClean(lease);
                throw;
            }
        }
    }

    // Only an idle, healthy connection goes back to the pool.
    static void keepIfClean(Pool::Lease& lease)
    {
        if (lease->broken() || PQtransactionStatus(lease->handle()) != PQTRANS_IDLE) lease.discard();
    }

    std::string url_;
    std::chrono::milliseconds idleInTransactionTimeout_;
    Pool pool_;
};

}  // namespace

bool isPostgresUrl(std::string_view database)
{
    return database.starts_with("postgresql://") || database.starts_with("postgres://");
}

void refusePasswordInUrl(const std::string& url)
{
    refusePassword(url);
}

std::shared_ptr<Store> openPostgresStore(const std::string& url, const PostgresOptions& options)
{
    refusePassword(url);
    return std::make_shared<PostgresStore>(url, options);
}

}  // namespace velquora::store::postgres
