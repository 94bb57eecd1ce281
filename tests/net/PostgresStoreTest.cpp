// The PostgreSQL store on a cluster of the test's own: the same replies as SQLite for the
// client's queries and commands, queries kept inside one company and read-only, numbering
// unique across stores (as across server processes), and recovery from a restarted server.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <set>

#include "NetCommands.h"
#include "PostgresCluster.h"
#include "PostgresDemo.h"
#include "TempStore.h"
#include "server/engine/Engine.h"
#include "server/store/postgres/PostgresStore.h"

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

TEST_F(PostgresStore, AStoreOutlivesARestartOfItsServer)
{
    ASSERT_FALSE(isError(query(customerQuery(1))));
    cluster_->stop();
    EXPECT_TRUE(isError(query(customerQuery(1)))) << "no server, no packet";
    cluster_->start();
    EXPECT_FALSE(isError(query(customerQuery(1))));
    EXPECT_FALSE(isError(engine->execute(insertCommand("demo", kPassword, 1, 1, 1))));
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

}  // namespace
