// The PostgreSQL store on a cluster of the test's own: the same replies as SQLite for the
// client's queries and commands, queries kept inside one company and read-only, numbering
// unique across stores (as across server processes), and recovery from a restarted server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "HttpTestClient.h"
#include "NetCommands.h"
#include "PostgresCluster.h"
#include "RunningServer.h"
#include "SessionCapCases.h"
#include "TempStore.h"
#include "channel/Commands.h"
#include "channel/Replies.h"
#include "server/engine/Engine.h"
#include "server/http/Routes.h"
#include "server/store/Store.h"
#include "server/store/postgres/PostgresMasterData.h"
#include "server/store/postgres/PostgresStore.h"
#include "server/store/postgres/Upgrade.h"
#include "support/PostgresDemo.h"

namespace {

using namespace dvk::nettest;
using dvk::testsupport::PostgresCluster;
using dvk::testsupport::testEngineOptions;

constexpr const char* kPassword = dvk::testsupport::kDemoPassword;

bool isError(const std::string& reply)
{
    return reply.empty() || reply.front() != '<';
}

class PostgresStore : public ::testing::Test {
protected:
    // One cluster for the suite (starting one takes seconds); a database per test.
    static void SetUpTestSuite() { cluster_ = std::make_unique<PostgresCluster>(); }
    static void TearDownTestSuite() { cluster_.reset(); }

    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        url = createPostgresDemo(*cluster_, std::string("t_") + info->name(), kPassword);
        store = openPostgres(url);
        engine = velquora::engine::makeEngine(store, testEngineOptions(clock));
    }

    std::string query(const std::string& sql, const std::string& user = "demo")
    {
        return engine->query(sql, {user, kPassword});
    }
    long long count(const std::string& sql) { return std::stoll(cluster_->psql(dbName(), sql)); }
    std::string dbName() const { return url.substr(url.rfind('/') + 1); }

    static std::unique_ptr<PostgresCluster> cluster_;
    std::shared_ptr<dvk::testsupport::FixedClock> clock = std::make_shared<dvk::testsupport::FixedClock>();
    std::string url;
    std::shared_ptr<velquora::store::Store> store;
    std::unique_ptr<velquora::engine::Engine> engine;
};

std::unique_ptr<PostgresCluster> PostgresStore::cluster_;

TEST_F(PostgresStore, TheClientsRepliesAreTheSameAsOnSqlite)
{
    dvk::testsupport::TempStore sqlite;
    auto& reference = sqlite.engine();
    struct Row {
        const char* name;
        std::string request;
        bool isQuery;
    };
    const Row rows[] = {
        {"series query", seriesQuery(1), true},
        {"customer query with Greek aliases", customerQuery(1), true},
        {"item query", itemQuery(1), true},
        {"another company's series", seriesQuery(2), true},
        {"expressions and mixed-case aliases",
         "SELECT COUNT(*) AS Total, MAX(WHSPRICE) MaxPrice, MIN(CODE) \"lower\" FROM MATERIAL", true},
        {"a join with dates",
         "SELECT F.ID, F.FTRDATE, L.PRICE FROM FINTRADE F JOIN STORETRADELINES L ON L.FTRID=F.ID", true},
        {"insert", insertCommand("demo", kPassword, 1, 1, 1, "3", "2,5"), false},
        {"the inserted document", "SELECT DSRNUMBER, TRADECODE, FTRDATE, TOTALVALUE, USERNAME FROM FINTRADE",
         true},
        {"insert naming another company's customer", insertCommand("demo", kPassword, 1, 45, 1), false},
        {"login", genParams("demo", kPassword), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string expected =
            row.isQuery ? reference.query(row.request, {"demo", kPassword}) : reference.execute(row.request);
        const std::string actual = row.isQuery ? query(row.request) : engine->execute(row.request);
        EXPECT_EQ(actual, expected);
    }
}

TEST_F(PostgresStore, QueriesStayReadOnlyInsideTheUsersCompany)
{
    velquora::engine::EngineOptions options = testEngineOptions(clock);
    options.queryTimeLimit = std::chrono::milliseconds(300);
    options.queryRowLimit = 30;
    engine = velquora::engine::makeEngine(store, options);
    const long long customersBefore = count("SELECT COUNT(*) FROM CUSTOMER");
    struct Row {
        const char* name;
        std::string sql;
        const char* errorPart;  // nullptr: a packet is expected
        const char* packetPart = nullptr;
        const char* absent = "Ορεινή";  // the second company's name
    };
    const Row rows[] = {
        {"the password hashes", "SELECT NAME, PASSWORDHASH FROM USERS", "business tables"},
        {"the kept logins", "SELECT DIGEST, USERNAME FROM SESSIONS", "business tables"},
        {"the hashes through a function", "SELECT query_to_xml('SELECT * FROM USERS', true, false, '')",
         "business tables"},
        {"changing the company first", "SELECT set_config('velquora.company', '2', true), NAME FROM CUSTOMER",
         "business tables"},
        {"changing the role first", "SELECT set_config('role', 'postgres', true), NAME FROM USERS",
         "business tables"},
        {"a role switch", "SET ROLE postgres", "Only a read-only SELECT"},
        {"a block of code", "DO $$ BEGIN EXECUTE 'SET ROLE postgres'; END $$", "Only a read-only SELECT"},
        {"insert", "INSERT INTO CUSTOMER (COMID, CODE, NAME) VALUES (1, 'X', 'X')",
         "Only a read-only SELECT"},
        {"delete in a WITH", "WITH D AS (DELETE FROM CUSTOMER RETURNING ID) SELECT * FROM D", "read-only"},
        {"update", "UPDATE CUSTOMER SET NAME = 'X'", "Only a read-only SELECT"},
        {"drop", "DROP TABLE CUSTOMER", "Only a read-only SELECT"},
        {"locking rows", "SELECT * FROM CUSTOMER FOR UPDATE", "read-only"},
        {"two statements", "SELECT 1; DELETE FROM CUSTOMER", "exactly one statement"},
        {"a comment hiding nothing", "/* DELETE */ -- x\n SELECT 1 AS ONE", nullptr, "ONE"},
        {"a semicolon and a comment at the end", "SELECT 1 AS ONE; -- done", nullptr, "ONE"},
        {"a comment at the very end", "SELECT 1 AS ONE -- done", nullptr, "ONE"},
        // The server applies the row limit around the query; closing its parenthesis early
        // still leaves one SELECT under the limit.
        {"escaping the row limit",
         "SELECT g FROM generate_series(1, 100) g) AS x UNION ALL SELECT * FROM (SELECT 1",
         "more than 30 rows"},
        {"another company's rows", "SELECT ID FROM CUSTOMER WHERE COMID = 2", nullptr, "<ROWDATA", "<ROW "},
        {"the companies", "SELECT NAME FROM COMPANY", nullptr, "Αιγαίο"},
        {"a long query", "SELECT pg_sleep(5)", "longer than 300 ms"},
        {"too many rows", "SELECT ID FROM CUSTOMER", "more than 30 rows"},
        {"a syntax error", "SELEC 1", "Only a read-only SELECT"},
        {"an unknown column", "SELECT NOSUCH FROM CUSTOMER", "cannot run"},
        {"empty", "  -- nothing\n", "empty"},
        {"a NUL inside", std::string("SELECT 1\0; DROP TABLE CUSTOMER", 30), "NUL"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string reply = query(row.sql);
        if (row.errorPart) {
            EXPECT_TRUE(isError(reply)) << reply.substr(0, 300);
            EXPECT_NE(reply.find(row.errorPart), std::string::npos) << reply;
        } else {
            EXPECT_FALSE(isError(reply)) << reply;
            EXPECT_NE(reply.find(row.packetPart), std::string::npos) << reply;
            EXPECT_EQ(reply.find(row.absent), std::string::npos) << reply;
        }
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM CUSTOMER"), customersBefore);
    // The second company's user sees its own rows only.
    const std::string other = query("SELECT COUNT(*) AS N FROM CUSTOMER", "demo2");
    EXPECT_NE(
        other.find("N=\"" + std::to_string(count("SELECT COUNT(*) FROM CUSTOMER WHERE COMID = 2")) + "\""),
        std::string::npos)
        << other;
}

TEST_F(PostgresStore, AResultOverTheByteBudgetIsRefusedBeforeItIsAllRead)
{
    velquora::store::QueryLimits limits;
    limits.bytes = 1024 * 1024;
    try {
        store->query(1, "SELECT repeat('x', 100000) FROM generate_series(1, 50000)", limits);
        ADD_FAILURE() << "expected a refusal";
    } catch (const velquora::store::QueryError& e) {
        EXPECT_NE(std::string(e.what()).find("larger than 1 MB"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(isError(query(customerQuery(1)))) << "the connection serves the next query";
}

long peakResidentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// One row larger than the whole result may be: PostgreSQL itself refuses to send it, so this
// process (the server) never holds it. libpq would otherwise take in all 300 MB first.
TEST_F(PostgresStore, ARowOverTheByteBudgetNeverLeavesPostgres)
{
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak from here on
    const long before = peakResidentKb();
    try {
        store->query(1, "SELECT repeat('x', 300000000) AS X", velquora::store::QueryLimits{});
        ADD_FAILURE() << "expected a refusal";
    } catch (const velquora::store::QueryError& e) {
        EXPECT_EQ(e.problem(), velquora::store::QueryProblem::OverLimit);
        EXPECT_NE(std::string(e.what()).find("A row of the query's result is larger than 64 MB"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_LE(peakResidentKb() - before, 150 * 1000) << "kB more at the peak";
    EXPECT_FALSE(isError(query(customerQuery(1)))) << "the connection serves the next query";
}

// The timeout holds for the whole query, not for each batch of rows: each row here is quick,
// and every thousand of them stay under the limit.
TEST_F(PostgresStore, AQueryStopsAtItsDeadlineWhateverItsShape)
{
    velquora::engine::EngineOptions options = testEngineOptions(clock);
    options.queryTimeLimit = std::chrono::milliseconds(1500);
    engine = velquora::engine::makeEngine(store, options);
    for (const char* sql : {"SELECT g FROM generate_series(1, 6000) g WHERE pg_sleep(0.0004) IS NOT NULL",
                            "SELECT pg_sleep(30)"}) {
        SCOPED_TRACE(sql);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(query(sql), "The query ran longer than 1500 ms and was stopped");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500 + 1500));
    }
    EXPECT_FALSE(isError(query(customerQuery(1)))) << "the connection serves the next query";
}

// A client gone away: the statement is cancelled on the server, whether it waits for its
// first row or sends rows one at a time, and the connection serves the next query.
TEST_F(PostgresStore, AQueryStopsWhenItsClientGoesAway)
{
    velquora::engine::EngineOptions options = testEngineOptions(clock);
    options.queryTimeLimit = std::chrono::seconds(30);
    engine = velquora::engine::makeEngine(store, options);
    for (const char* sql : {"SELECT g FROM generate_series(1, 100000) g WHERE pg_sleep(0.001) IS NOT NULL",
                            "SELECT pg_sleep(30)"}) {
        SCOPED_TRACE(sql);
        std::atomic<bool> gone{false};
        std::thread client([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            gone = true;
        });
        velquora::engine::RequestOrigin origin;
        origin.cancelled = &gone;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(engine->queryFrom(origin, sql, {"demo", kPassword}).text, velquora::store::kQueryCancelled);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "not cancelled";
        client.join();
    }
    EXPECT_FALSE(isError(query(customerQuery(1)))) << "the connection serves the next query";
}

// A query may neither take advisory locks (session locks outlived the query on the pooled
// connection, and fifty thousand of them filled the lock table of the whole cluster) nor
// read the statistics and sizes that count every company's rows.
TEST_F(PostgresStore, AQueryTakesNoLocksAndCountsNoOtherCompany)
{
    const char* refused[] = {
        "SELECT count(pg_advisory_lock(g)) FROM generate_series(1, 50000) g",
        "SELECT pg_try_advisory_lock_shared(1, 2)",
        "SELECT pg_advisory_xact_lock(1)",
        "SELECT relname, n_live_tup, n_tup_ins FROM pg_stat_user_tables",
        "SELECT n_tup_ins FROM pg_stat_xact_all_tables",
        "SELECT heap_blks_read FROM pg_statio_user_tables",
        "SELECT tup_inserted FROM pg_stat_database",
        "SELECT pg_stat_get_live_tuples('fintrade'::regclass)",
        "SELECT pg_total_relation_size('customer')",
        // 100,000 notifications cost the backend 760 MB; large objects write in a read-only
        // transaction; transaction ids, WAL positions and sizes count every company's work.
        "SELECT count(pg_notify('c', repeat('x', 7000))) FROM generate_series(1, 100000)",
        "SELECT pg_listening_channels()",
        "SELECT lo_from_bytea(0, decode(repeat('00', 1000000), 'hex'))",
        "SELECT lo_create(0)",
        "SELECT lo_import('/etc/passwd')",
        "SELECT txid_current()",
        "SELECT pg_current_xact_id()",
        "SELECT pg_current_wal_lsn()",
        "SELECT pg_database_size(current_database())",
        "SELECT pg_tablespace_size('pg_default')",
        "SELECT wal_records FROM pg_stat_wal",
    };
    for (const char* sql : refused) {
        SCOPED_TRACE(sql);
        const std::string reply = query(sql);
        EXPECT_TRUE(isError(reply)) << reply.substr(0, 300);
        EXPECT_NE(reply.find("permission denied"), std::string::npos) << reply;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM pg_locks WHERE locktype = 'advisory'"), 0);
    EXPECT_FALSE(isError(engine->execute(insertCommand("demo2", kPassword, 5, 45, 65))))
        << "another company's insert goes through";

    // A query's work memory and temporary files are bounded in its own session.
    const std::string limits =
        query("SELECT current_setting('work_mem') AS W, current_setting('temp_file_limit') AS T");
    EXPECT_NE(limits.find("W=\"4MB\" T=\"256MB\""), std::string::npos) << limits;

    // A database where the reader could do any of it again is not served; an upgrade as a
    // superuser closes it again.
    struct Opened {
        const char* name;
        const char* sql;
        const char* named;
    };
    const Opened opened[] = {
        {"advisory locks", "GRANT EXECUTE ON FUNCTION pg_catalog.pg_advisory_lock(bigint) TO PUBLIC",
         "pg_advisory_lock"},
        {"notifications", "GRANT EXECUTE ON FUNCTION pg_catalog.pg_notify(text, text) TO PUBLIC",
         "pg_notify"},
        {"transaction ids", "GRANT EXECUTE ON FUNCTION pg_catalog.txid_current() TO PUBLIC", "txid_current"},
        {"WAL counters", "GRANT SELECT ON pg_catalog.pg_stat_wal TO PUBLIC", "pg_stat_wal"},
        {"no temp_file_limit", "ALTER DATABASE CURRENT_DATABASE RESET temp_file_limit", "temp_file_limit"},
    };
    for (const Opened& row : opened) {
        SCOPED_TRACE(row.name);
        std::string sql = row.sql;
        if (const auto at = sql.find("CURRENT_DATABASE"); at != std::string::npos)
            sql.replace(at, 16, "\"" + dbName() + "\"");
        cluster_->psql(dbName(), sql);
        try {
            openPostgres(url);
            ADD_FAILURE() << "expected a refusal";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(row.named), std::string::npos) << e.what();
        }
        velquora::store::postgres::upgradePostgresDatabase(url, nullptr);
        EXPECT_NO_THROW(openPostgres(url));
    }
}

TEST_F(PostgresStore, NumbersStayUniqueAcrossStoresInsertingAtOnce)
{
    // Two stores have two pools, as two server processes would.
    auto secondStore = openPostgres(url);
    auto second = velquora::engine::makeEngine(secondStore, testEngineOptions());
    constexpr int kThreads = 8, kEach = 15;
    std::atomic<int> failures{0};
    std::vector<std::future<void>> work;
    for (int t = 0; t < kThreads; ++t)
        work.push_back(std::async(std::launch::async, [&, t] {
            auto& e = t % 2 == 0 ? *engine : *second;
            for (int i = 0; i < kEach; ++i)
                if (isError(e.execute(insertCommand("demo", kPassword, 1, 1 + t, 1 + i)))) ++failures;
        }));
    for (auto& w : work) w.get();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM FINTRADE"), kThreads * kEach);
    EXPECT_EQ(count("SELECT COUNT(DISTINCT DSRNUMBER) FROM FINTRADE WHERE DSRID = 1"), kThreads * kEach);
    EXPECT_EQ(count("SELECT MAX(DSRNUMBER) FROM FINTRADE WHERE DSRID = 1"), kThreads * kEach);
    EXPECT_EQ(count("SELECT COUNT(*) FROM FINTRADE F WHERE NOT EXISTS "
                    "(SELECT 1 FROM STORETRADELINES L WHERE L.FTRID = F.ID)"),
              0);
}

// Orders of several lines and idempotency keys take the same statements' PostgreSQL forms:
// the same replies as SQLite, amounts exact, a repeat answered from the key.
TEST_F(PostgresStore, OrdersOfSeveralLinesAndKeyedRepeatsAnswerAsOnSqlite)
{
    dvk::testsupport::TempStore sqlite;
    auto& reference = sqlite.engine();
    const auto orderOf = [](const std::vector<dvk::channel::OrderLine>& lines, const std::string& key) {
        return dvk::channel::buildOrderCommand({"demo", kPassword, 1, "15/3/2024", 1, lines, key});
    };
    const std::string foreignItem = std::to_string(count("SELECT MIN(ID) FROM MATERIAL WHERE COMID = 2"));
    struct Row {
        const char* name;
        std::string request;
        bool isQuery;
    };
    const Row rows[] = {
        {"three lines with a key", orderOf({{1, "3", "0,1"}, {2, "3", "4.90"}, {1, "1", "2"}}, "k-1"), false},
        {"the same again", orderOf({{1, "3", "0,1"}, {2, "3", "4.90"}, {1, "1", "2"}}, "k-1"), false},
        {"another document under the key", orderOf({{1, "1", "1"}}, "k-1"), false},
        {"an item of another company in line 2",
         orderOf({{1, "1", "1"}, {std::stoi(foreignItem), "1", "1"}}, "k-2"), false},
        {"the amounts read back",
         "SELECT F.TOTALVALUE, L.LINENUM, L.PRIMARYQTY, L.PRICE, L.LINEVALUE FROM FINTRADE F "
         "JOIN STORETRADELINES L ON L.FTRID = F.ID ORDER BY L.LINENUM",
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string expected =
            row.isQuery ? reference.query(row.request, {"demo", kPassword}) : reference.execute(row.request);
        const std::string actual = row.isQuery ? query(row.request) : engine->execute(row.request);
        EXPECT_EQ(actual, expected);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM FINTRADE"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM STORETRADELINES WHERE LINEVALUE IN (0.3, 14.7, 2)"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM FINTRADE WHERE TOTALVALUE::text = '17.00'"), 1)
        << "kept at its scale";
    EXPECT_EQ(count("SELECT COUNT(*) FROM IDEMPOTENCYKEYS"), 1);
    EXPECT_TRUE(isError(query("SELECT REPLY FROM IDEMPOTENCYKEYS"))) << "no business table";
}

// Servers sharing a database, all sending one keyed order at once: one document, and every
// one of them answered with its reply.
TEST_F(PostgresStore, ConcurrentRepeatsOfAKeyedOrderWriteItOnce)
{
    auto secondStore = openPostgres(url);
    // The same clock: a server whose clock ran days ahead would prune the key as expired.
    auto second = velquora::engine::makeEngine(secondStore, testEngineOptions(clock));
    const std::string document =
        dvk::channel::buildOrderCommand({"demo", kPassword, 1, "15/3/2024", 1, {{1, "2", "0,1"}}, "once"});
    constexpr int kThreads = 8;
    std::vector<std::future<std::string>> work;
    for (int t = 0; t < kThreads; ++t)
        work.push_back(std::async(std::launch::async,
                                  [&, t] { return (t % 2 == 0 ? *engine : *second).execute(document); }));
    std::set<std::string> replies;
    for (auto& w : work) replies.insert(w.get());
    ASSERT_EQ(replies.size(), 1u) << *replies.begin() << *replies.rbegin();
    EXPECT_FALSE(isError(*replies.begin())) << *replies.begin();
    EXPECT_EQ(count("SELECT COUNT(*) FROM FINTRADE"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM STORETRADELINES"), 1);
}

// The key in the Idempotency-Key header of POST /v1/execute: a retry of the same order gets
// the first reply, byte for byte; another order under the key is refused.
TEST_F(PostgresStore, TheIdempotencyKeyHeaderMakesARetrySafe)
{
    dvk::nettest::RunningServer server(*engine);
    dvk::testsupport::HttpTestClient client(server.port());
    const auto orderOf = [](const std::string& quantity) {
        return dvk::channel::buildOrderCommand(
            {"demo", kPassword, 1, "15/3/2024", 1, {{1, quantity, "0,1"}, {2, "1", "1"}}, {}});
    };
    const dvk::testsupport::HttpHeaders key{{"Idempotency-Key", "\"shop-order-17\""}};
    const auto first = client.post("/v1/execute", orderOf("3"), key);
    const auto again = client.post("/v1/execute", orderOf("3"), key);
    ASSERT_TRUE(first && again);
    EXPECT_EQ(first->status, 200);
    EXPECT_FALSE(isError(first->body)) << first->body;
    EXPECT_EQ(again->body, first->body);
    EXPECT_NE(first->body.find("LINEVALUE=\"0.3\""), std::string::npos) << first->body;
    const auto other = client.post("/v1/execute", orderOf("4"), key);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 422);
    EXPECT_EQ(other->header("velquora-error"), "idempotency_conflict");
    EXPECT_NE(other->body.find("The idempotency key 'shop-order-17' was given to another document"),
              std::string::npos)
        << other->body;
    EXPECT_EQ(count("SELECT COUNT(*) FROM FINTRADE"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM STORETRADELINES"), 2);

    // The other refusals of an order, each with its status and code, and nothing written.
    struct Row {
        const char* name;
        std::string document;
        dvk::testsupport::HttpHeaders headers;
        int status;
        const char* code;
    };
    const Row rows[] = {
        {"a price with a decimal too many",
         dvk::channel::buildOrderCommand({"demo", kPassword, 1, "15/3/2024", 1, {{1, "1", "0,12345"}}, {}}),
         {},
         422,
         "too_precise"},
        {"a key of control characters",
         orderOf("3"),
         {{"Idempotency-Key", "a\x01b"}},
         400,
         "malformed_command"},
        {"a key too long",
         orderOf("3"),
         {{"Idempotency-Key", std::string(256, 'k')}},
         400,
         "malformed_command"},
        {"no lines",
         dvk::channel::buildOrderCommand({"demo", kPassword, 1, "15/3/2024", 1, {}, {}}),
         {},
         400,
         "malformed_command"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto refused = client.post("/v1/execute", row.document, row.headers);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, row.status) << refused->body;
        EXPECT_EQ(refused->header("velquora-error"), row.code);
        EXPECT_EQ(count("SELECT COUNT(*) FROM FINTRADE"), 1);
    }
}

TEST_F(PostgresStore, ARefusedInsertWritesNothing)
{
    struct Row {
        const char* name;
        long series, customer, item;
        const char* errorPart;
    };
    // Company 2's first series, customer and item come after company 1's.
    const Row rows[] = {
        {"series of another company", 5, 1, 1, "series"},
        {"a series that does not sell", 4, 1, 1, "series"},
        {"no such series", 999, 1, 1, "series"},
        {"customer of another company", 1, 45, 1, "customer"},
        {"item of another company", 1, 1, 65, "item"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string reply =
            engine->execute(insertCommand("demo", kPassword, row.series, row.customer, row.item));
        EXPECT_TRUE(isError(reply)) << reply;
        EXPECT_NE(reply.find(row.errorPart), std::string::npos) << reply;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM FINTRADE"), 0);
    EXPECT_EQ(count("SELECT SUM(NEXTNUMBER) FROM DOCSERIES"), count("SELECT COUNT(*) FROM DOCSERIES"));
}

// The database stops the one statement that writes a document after part of it is done:
// the series advanced, the header written.
TEST_F(PostgresStore, AnInsertFailingMidWriteKeepsNoPartOfTheDocument)
{
    cluster_->psql(dbName(),
                   "CREATE FUNCTION FAULT() RETURNS trigger LANGUAGE plpgsql AS "
                   "$$ BEGIN RAISE EXCEPTION 'the disk gave out'; END $$");
    for (const char* table : {"FINTRADE", "STORETRADELINES"}) {
        SCOPED_TRACE(table);
        cluster_->psql(dbName(), std::string("CREATE TRIGGER FAULT AFTER INSERT ON ") + table +
                                     " FOR EACH ROW EXECUTE FUNCTION FAULT()");
        const std::string reply = engine->execute(insertCommand("demo", kPassword, 1, 1, 1));
        EXPECT_TRUE(isError(reply)) << reply;
        EXPECT_NE(reply.find("the disk gave out"), std::string::npos) << reply;
        EXPECT_EQ(count("SELECT COUNT(*) FROM FINTRADE") + count("SELECT COUNT(*) FROM STORETRADELINES"), 0);
        EXPECT_EQ(count("SELECT SUM(NEXTNUMBER) FROM DOCSERIES"), count("SELECT COUNT(*) FROM DOCSERIES"));
        cluster_->psql(dbName(), std::string("DROP TRIGGER FAULT ON ") + table);
    }
    EXPECT_EQ(numberAfter(engine->execute(insertCommand("demo", kPassword, 1, 1, 1)), "DSRNUMBER=\""), 1);
}

TEST_F(PostgresStore, AStoreOutlivesARestartOfItsServer)
{
    ASSERT_FALSE(isError(query(customerQuery(1))));
    cluster_->stop();
    EXPECT_TRUE(isError(query(customerQuery(1)))) << "no server, no packet";
    cluster_->start();
    EXPECT_FALSE(isError(query(customerQuery(1))));
    EXPECT_FALSE(isError(engine->execute(insertCommand("demo", kPassword, 1, 1, 1))));
}

// After a restart every pooled connection is dead: the first one found lost takes the idle
// rest with it, so at most one call fails, whether the first call after is a read (which may go
// again) or a write (which may not).
TEST_F(PostgresStore, ARestartFailsAtMostOneCallHoweverManyConnectionsWereIdle)
{
    constexpr int kIdle = 8;
    for (const bool writeFirst : {true, false}) {
        SCOPED_TRACE(writeFirst ? "a write first" : "a read first");
        std::vector<std::thread> warming;
        for (int i = 0; i < kIdle; ++i)
            warming.emplace_back([&] { EXPECT_FALSE(isError(query("SELECT pg_sleep(0.3) IS NULL AS N"))); });
        for (auto& thread : warming) thread.join();
        cluster_->stop();
        cluster_->start();
        int failed = 0;
        for (int call = 0; call < 2 * kIdle; ++call) {
            const bool write = (call == 0) == writeFirst;
            const std::string reply =
                write ? engine->execute(insertCommand("demo", kPassword, 1, 1, 1)) : query(customerQuery(1));
            if (isError(reply)) ++failed;
        }
        EXPECT_LE(failed, 1);
    }
}

TEST_F(PostgresStore, OpeningRefusesWhatWouldBeUnsafeOrUnusable)
{
    const std::string bare = cluster_->createDatabase("bare_" + dbName());
    cluster_->psql(dbName(),
                   "GRANT EXECUTE ON FUNCTION pg_catalog.set_config(text, text, boolean) TO PUBLIC");
    struct Row {
        const char* name;
        std::string url;
        const char* reasonPart;
    };
    const Row rows[] = {
        {"a password in the URL",
         "postgresql://postgres:secret@127.0.0.1:" + std::to_string(cluster_->port()) + "/x", "PGPASSWORD"},
        {"no tables", bare, "vlqserver init"},
        {"queries could change their company", url, "set_config"},
        {"no server", "postgresql://postgres@127.0.0.1:1/x", "Cannot connect"},
        {"not a URL", "postgresql://[", "not valid"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            openPostgres(row.url);
            ADD_FAILURE() << "expected a refusal";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(row.reasonPart), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << "never show the password";
        }
    }
}

// A database as the first version made it (no version table, no USERS.DISABLED) is refused
// until upgraded, then served with what it held; a newer one is refused naming both versions.
TEST_F(PostgresStore, SchemaVersionsAreCheckedAndUpgradedStepByStep)
{
    store.reset();
    engine.reset();
    auto refusal = [&] {
        try {
            openPostgres(url);
        } catch (const velquora::store::StoreError& e) {
            return std::string(e.what());
        }
        return std::string("opened");
    };
    // The first version's tables, with a document its float amounts wrote: 3 × 0.1 as
    // 0.30000000000000004, 3 × 4.9 as 14.700000000000001.
    cluster_->psql(
        dbName(),
        "ALTER TABLE USERS DROP COLUMN DISABLED; DROP TABLE SESSIONS; DROP TABLE VELQUORA_SCHEMA;"
        " DROP TABLE IDEMPOTENCYKEYS;"
        " ALTER TABLE FINTRADE ALTER COLUMN TOTALVALUE TYPE DOUBLE PRECISION;"
        " ALTER TABLE STORETRADELINES ALTER COLUMN PRIMARYQTY TYPE DOUBLE PRECISION,"
        " ALTER COLUMN PRICE TYPE DOUBLE PRECISION, ALTER COLUMN LINEVALUE TYPE DOUBLE PRECISION;"
        " WITH H AS (INSERT INTO FINTRADE (COMID, DSRID, DSRNUMBER, TRADECODE, FTRDATE, CUSID, USERNAME,"
        " TOTALVALUE) SELECT 1, MIN(CODEID), 999, 'OLD-999', now(), (SELECT MIN(ID) FROM CUSTOMER"
        " WHERE COMID = 1), 'demo', 3 * 0.1::float8 + 3 * 4.9::float8 FROM DOCSERIES WHERE COMID = 1"
        " RETURNING ID)"
        " INSERT INTO STORETRADELINES (COMID, FTRID, LINENUM, ITEID, PRIMARYQTY, PRICE, LINEVALUE)"
        " SELECT 1, H.ID, L.N, (SELECT MIN(ID) FROM MATERIAL WHERE COMID = 1), 3, L.P, 3 * L.P"
        " FROM H, (VALUES (1, 0.1::float8), (2, 4.9::float8)) L(N, P)");
    EXPECT_EQ(count("SELECT COUNT(*) FROM STORETRADELINES WHERE LINEVALUE::text = '0.30000000000000004'"), 1);
    EXPECT_NE(refusal().find("schema version 1; this vlqserver needs version 4: run vlqserver upgrade"),
              std::string::npos)
        << refusal();

    std::vector<std::pair<int, int>> steps;
    EXPECT_EQ(velquora::store::postgres::upgradePostgresDatabase(
                  url, [&](int from, int to) { steps.emplace_back(from, to); }),
              1);
    EXPECT_EQ(steps, (std::vector<std::pair<int, int>>{{1, 2}, {2, 3}, {3, 4}}));
    EXPECT_EQ(velquora::store::postgres::upgradePostgresDatabase(url, nullptr), 4) << "nothing left to do";
    EXPECT_EQ(count("SELECT COUNT(*) FROM USERS WHERE DISABLED = 0"), 2);
    engine = velquora::engine::makeEngine(openPostgres(url), testEngineOptions(clock));
    EXPECT_FALSE(isError(query("SELECT CODE FROM CUSTOMER")));
    // The floats became the decimals they stood for, in columns of their scales.
    EXPECT_EQ(count("SELECT COUNT(*) FROM information_schema.columns WHERE data_type = 'numeric' AND"
                    " numeric_precision = 15 AND (column_name, numeric_scale) IN (('totalvalue', 2),"
                    " ('primaryqty', 3), ('price', 4), ('linevalue', 2))"),
              4);
    EXPECT_EQ(count("SELECT COUNT(*) FROM STORETRADELINES WHERE LINEVALUE IN (0.3, 14.7)"), 2);
    const std::string amounts = query(
        "SELECT F.TOTALVALUE, L.PRICE, L.LINEVALUE FROM FINTRADE F JOIN STORETRADELINES L ON L.FTRID = F.ID "
        "WHERE F.DSRNUMBER = 999 ORDER BY L.LINENUM");
    EXPECT_NE(amounts.find("TOTALVALUE=\"15\" PRICE=\"0.1\" LINEVALUE=\"0.3\""), std::string::npos)
        << amounts;
    EXPECT_NE(amounts.find("PRICE=\"4.9\" LINEVALUE=\"14.7\""), std::string::npos) << amounts;

    cluster_->psql(dbName(), "UPDATE VELQUORA_SCHEMA SET VERSION = 7");
    EXPECT_NE(refusal().find("schema version 7, newer than this vlqserver knows (version 4)"),
              std::string::npos)
        << refusal();
    EXPECT_THROW(velquora::store::postgres::upgradePostgresDatabase(url, nullptr),
                 velquora::store::StoreError);
}

// The same statements keep sessions on both stores; this one shows PostgreSQL takes them.
TEST_F(PostgresStore, ASessionKeyAdmitsUntilItsUserIsDisabled)
{
    const std::string begun = engine->execute(dvk::channel::buildSessionCommand("demo", kPassword));
    const auto session = dvk::channel::readSessionReply(begun);
    ASSERT_TRUE(session.has_value()) << begun;
    const std::string key = session->key;
    EXPECT_FALSE(isError(engine->query(customerQuery(1), {"demo", key})));
    EXPECT_EQ(count("SELECT COUNT(*) FROM SESSIONS"), 1);
    velquora::store::postgres::openPostgresMasterData(url)->setUserDisabled("demo", true);
    EXPECT_EQ(count("SELECT COUNT(*) FROM SESSIONS"), 0);
    EXPECT_TRUE(isError(engine->query(customerQuery(1), {"demo", key})));
}

// PostgreSQL begins a transaction without a lock: the user's row is what keeps the cap.
TEST_F(PostgresStore, OneUsersSessionsStayCappedThoughBegunAtOnce)
{
    dvk::testsupport::expectSessionCapRows(*store);
    auto second = openPostgres(url);
    dvk::testsupport::expectSessionsBegunAtOnceStayCapped(*store, *second, "demo");
}

// Readiness touches the store and follows it down and up; liveness touches nothing.
TEST_F(PostgresStore, ReadinessFollowsTheDatabaseServer)
{
    velquora::http::RouteContext context;
    context.engine = engine.get();
    context.readiness = [this] { return store->hasSchema() ? std::string() : std::string("no tables"); };
    const velquora::http::Handler routes = velquora::http::serverRoutes(context);
    auto get = [&](const char* path) {
        velquora::http::Request request;
        request.method = "GET";
        request.path = path;
        return routes(request);
    };
    EXPECT_EQ(get("/v1/ready").status, 200);
    // Started again whatever happens below: the other tests share the cluster.
    struct Restart {
        PostgresCluster& cluster;
        ~Restart() { cluster.start(); }
    } restart{*cluster_};
    cluster_->stop();
    const auto down = get("/v1/ready");
    EXPECT_EQ(down.status, 503);
    EXPECT_NE(down.body.find("Not ready: "), std::string::npos) << down.body;
    EXPECT_EQ(get("/v1/health").status, 200);
    cluster_->start();
    EXPECT_EQ(get("/v1/ready").status, 200) << get("/v1/ready").body;
}

// The database server stopped for 5 s under 8 inserting clients: every call answers (an
// error text while it is down, never a hang), no acknowledged document is lost, and inserts
// succeed again soon after it is back.
TEST_F(PostgresStore, InsertsSurviveARestartOfTheDatabaseServerUnderLoad)
{
    using Clock = std::chrono::steady_clock;
    constexpr int kClients = 8;
    std::atomic<bool> stop{false};
    std::atomic<long long> longestCallMs{0};
    std::mutex mutex;
    std::set<long> acknowledged;
    Clock::time_point firstSuccessAfterStart{};
    std::atomic<bool> restarted{false};
    Clock::time_point startedAgain{};

    std::vector<std::thread> clients;
    for (int k = 0; k < kClients; ++k)
        clients.emplace_back([&, k] {
            for (int i = 0; !stop; ++i) {
                const auto began = Clock::now();
                const std::string reply =
                    engine->execute(insertCommand("demo", kPassword, 1, 1 + k, 1 + i % 60));
                const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
                if (took.count() > longestCallMs) longestCallMs = took.count();
                if (isError(reply)) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    continue;
                }
                std::lock_guard lock(mutex);
                acknowledged.insert(numberAfter(reply, "DSRNUMBER=\""));
                if (restarted && firstSuccessAfterStart == Clock::time_point{})
                    firstSuccessAfterStart = Clock::now();
            }
        });
    {
        // Started again whatever happens: the other tests share the cluster.
        struct Restart {
            PostgresCluster& cluster;
            ~Restart() { cluster.start(); }
        } restart{*cluster_};
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        cluster_->stop();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        cluster_->start();
        startedAgain = Clock::now();
        restarted = true;
    }
    for (int i = 0; i < 100; ++i) {
        {
            std::lock_guard lock(mutex);
            if (firstSuccessAfterStart != Clock::time_point{}) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
    for (auto& client : clients) client.join();

    ASSERT_FALSE(acknowledged.empty());
    ASSERT_NE(firstSuccessAfterStart, Clock::time_point{}) << "no insert succeeded after the restart";
    EXPECT_LT(firstSuccessAfterStart - startedAgain, std::chrono::seconds(5));
    EXPECT_LT(longestCallMs.load(), 15'000) << "a call hung while the database server was down";
    std::istringstream stored(cluster_->psql(dbName(), "SELECT DSRNUMBER FROM FINTRADE WHERE DSRID = 1"));
    std::set<long> present;
    for (long number = 0; stored >> number;) present.insert(number);
    for (long number : acknowledged)
        EXPECT_TRUE(present.count(number)) << "acknowledged document " << number << " is lost";
}

}  // namespace
