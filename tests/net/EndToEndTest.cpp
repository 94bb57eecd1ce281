// The whole road over loopback: libdvk's HTTP transport, vlqserver serve as its own process,
// and both stores. Faults a real network has: a server killed mid-run and restarted, bad
// input on the wire, a stop while requests are under way.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "ChildProcess.h"
#include "HttpTestClient.h"
#include "LibraryCalls.h"
#include "LoopbackPort.h"
#include "NetCommands.h"
#include "PostgresCluster.h"
#include "SelfSignedCertificate.h"
#include "ServerProcess.h"
#include "TempStore.h"
#include "support/PostgresDemo.h"

namespace {

using namespace dvk::nettest;
using dvk::testsupport::freeLoopbackPort;
using dvk::testsupport::PostgresCluster;
using dvk::testsupport::ServerProcess;

constexpr const char* kPassword = "demo";  // what the C acceptance program logs in with

// One cluster for the whole binary, started when a PostgreSQL case first needs it and
// stopped when the binary exits (a crash leaves it to the cluster's own guard).
PostgresCluster& cluster()
{
    static PostgresCluster instance;
    return instance;
}

struct StoreKind {
    const char* name;
    bool postgres;
    const char* slowQuery;  // runs about a second
};

const StoreKind kStores[] = {
    {"SQLite", false,
     "WITH RECURSIVE C(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM C WHERE X < 4000000) "
     "SELECT COUNT(*) AS N FROM C"},
    {"PostgreSQL", true, "SELECT COUNT(*) AS N FROM generate_series(1, 8000000)"},
};

class EndToEnd : public ::testing::TestWithParam<StoreKind> {
protected:
    // Waits until the server runs a request, so what comes next meets it under way.
    bool aWorkerIsBusy()
    {
        dvk::testsupport::HttpTestClient http(server->port(), false, std::chrono::seconds(10));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            // The /metrics request itself holds one worker.
            const auto reply = http.get("/metrics");
            const std::string gauge = "\nvlqserver_busy_workers ";
            const std::size_t at = reply ? reply->body.find(gauge) : std::string::npos;
            if (at != std::string::npos && std::atoi(reply->body.c_str() + at + gauge.size()) >= 2)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        if (GetParam().postgres) {
            std::string name = std::string("e2e_") + info->name();
            for (char& c : name)
                if (c == '/') c = '_';
            database = createPostgresDemo(cluster(), name, kPassword);
        } else {
            database = dir.file("velquora.db");
            dvk::testsupport::createDemoDatabase(database, kPassword);
        }
        server = std::make_unique<ServerProcess>(DVK_VLQSERVER, database);
    }

    int32_t connect()
    {
        const int32_t connection = DVKConnect(server->address().c_str(), 8444);
        EXPECT_NE(connection, 0) << server->log();
        return connection;
    }

    // Counts through the server, as the demo user: the number in the packet's N column.
    long count(const std::string& sql)
    {
        const int32_t c = connect();
        const std::string reply = query(c, sql, "demo", kPassword);
        DVKDisConnect(c);
        const long n = numberAfter(reply, " N=\"");
        EXPECT_GE(n, 0) << reply;
        return n;
    }

    dvk::testsupport::TempDir dir;
    std::string database;
    std::unique_ptr<ServerProcess> server;
};

TEST_P(EndToEnd, TheCAcceptanceProgramRunsAgainstTheServer)
{
    std::string output;
    const int status =
        dvk::testsupport::runProgram({DVK_ACCEPTANCE_PROGRAM}, &output, {{"DVK_SERVER", server->address()}});
    EXPECT_EQ(status, 0) << output << "\n" << server->log();
    EXPECT_NE(server->log().find("POST /v1/execute 200"), std::string::npos);
}

TEST_P(EndToEnd, AServerKilledDuringInsertsLosesNoAcknowledgedDocument)
{
    constexpr int kClients = 4;
    constexpr auto kRun = std::chrono::seconds(3);
    std::mutex mutex;
    std::set<long> acknowledged;         // document ids the server confirmed
    std::set<long> acknowledgedNumbers;  // their numbers in series 1
    std::atomic<int> errorTexts{0}, afterRestart{0};
    std::atomic<bool> restarted{false};

    std::vector<std::future<void>> clients;
    const auto until = std::chrono::steady_clock::now() + kRun;
    // A slow machine may take longer to start the server again: each client goes on until
    // one of its inserts is acknowledged after the restart, within a hard limit.
    const auto hardLimit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int k = 0; k < kClients; ++k)
        clients.push_back(std::async(std::launch::async, [&, k] {
            const int32_t c = DVKConnect(server->address().c_str(), 8444);
            ASSERT_NE(c, 0);
            bool servedAfterRestart = false;
            const auto goOn = [&] {
                const auto now = std::chrono::steady_clock::now();
                return now < hardLimit && (now < until || !servedAfterRestart);
            };
            for (int i = 0; goOn() && i < 5000; ++i) {
                const std::string reply = execute(c, insertCommand("demo", kPassword, 1, 1 + k, 1 + i % 60));
                if (isErrorText(reply)) {
                    ++errorTexts;
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    continue;
                }
                std::lock_guard lock(mutex);
                EXPECT_TRUE(acknowledgedNumbers.insert(numberAfter(reply, " DSRNUMBER=\"")).second) << reply;
                acknowledged.insert(numberAfter(reply, " ID=\""));
                if (restarted) {
                    ++afterRestart;
                    servedAfterRestart = true;
                }
            }
            DVKDisConnect(c);
        }));

    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    server->kill();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    server->start();
    restarted = true;
    for (auto& client : clients) client.get();

    EXPECT_GT(errorTexts.load(), 0) << "the clients must have seen the server gone";
    EXPECT_GT(afterRestart.load(), 0) << "the same connections work again once it is back";
    ASSERT_FALSE(acknowledged.empty());
    std::string ids;
    for (long id : acknowledged) ids += (ids.empty() ? "" : ",") + std::to_string(id);
    EXPECT_EQ(count("SELECT COUNT(*) AS N FROM FINTRADE WHERE ID IN (" + ids + ")"),
              static_cast<long>(acknowledged.size()))
        << "every acknowledged document is stored";
    EXPECT_EQ(count("SELECT COUNT(*) AS N FROM FINTRADE F WHERE NOT EXISTS "
                    "(SELECT 1 FROM STORETRADELINES L WHERE L.FTRID = F.ID)"),
              0)
        << "no header without its line";
    EXPECT_EQ(count("SELECT COUNT(*) AS N FROM (SELECT DSRID, DSRNUMBER FROM FINTRADE "
                    "GROUP BY DSRID, DSRNUMBER HAVING COUNT(*) > 1) D"),
              0)
        << "no number given twice";
}

TEST_P(EndToEnd, BadInputOnTheWireGetsAnErrorTextAndTheServerKeepsServing)
{
    dvk::testsupport::HttpTestClient http(server->port(), false, std::chrono::seconds(10));
    struct Row {
        const char* name;
        std::function<std::optional<dvk::testsupport::HttpReply>()> send;
        int status;
        const char* textPart;
    };
    const Row rows[] = {
        {"a body over 1 MiB", [&] { return http.post("/v1/execute", std::string(1024 * 1024 + 1, '<')); },
         413, "at most 1048576 bytes"},
        {"garbage for a command", [&] { return http.post("/v1/execute", std::string("\x00\xff\xfe<<", 5)); },
         400, "not well-formed"},
        {"garbage for a query",
         [&] {
             return http.post("/v1/query", std::string("\xff\xfe\x00", 3),
                              {{"Authorization", dvk::testsupport::basicAuthorization("demo", kPassword)}});
         },
         403, ""},
        {"a query without credentials", [&] { return http.post("/v1/query", "SELECT 1"); }, 401,
         "user name and password"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto result = row.send();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, row.status);
        EXPECT_TRUE(isErrorText(result->body)) << result->body;
        EXPECT_NE(result->body.find(row.textPart), std::string::npos) << result->body;
    }

    // A password guesser: every try gets a text, the later ones the throttle's.
    const int32_t c = connect();
    std::string last;
    for (int i = 0; i < 8; ++i) {
        last = query(c, customerQuery(1), "demo", "guess" + std::to_string(i));
        EXPECT_TRUE(isErrorText(last)) << last;
    }
    EXPECT_NE(last, query(c, customerQuery(1), "nobody", "x")) << "repeated failures are throttled: " << last;
    EXPECT_FALSE(isErrorText(query(c, customerQuery(2), "demo2", kPassword)))
        << "others are served meanwhile";
    DVKDisConnect(c);
    EXPECT_EQ(server->log().find("guess"), std::string::npos) << "no password in the log";
}

TEST_P(EndToEnd, StoppingAnswersTheRequestsUnderWayFirst)
{
    auto pending = std::async(std::launch::async, [&] {
        const int32_t c = connect();
        const std::string reply = query(c, GetParam().slowQuery, "demo", kPassword);
        DVKDisConnect(c);
        return reply;
    });
    ASSERT_TRUE(aWorkerIsBusy()) << server->log();
    EXPECT_EQ(server->terminate(), 0) << server->log();
    const std::string reply = pending.get();
    EXPECT_FALSE(isErrorText(reply)) << reply;
    EXPECT_NE(server->log().find(" info stopped\n"), std::string::npos) << server->log();
    EXPECT_EQ(DVKConnect(server->address().c_str(), 8444), 0) << "nothing answers once it has stopped";
}

// Two servers on one database, named as one list; one dies under a stream of keyed inserts.
// libdvk moves to the other and sends a keyed command again, and the key makes a repeat of
// a document the dead server had written return the first reply: every document once.
TEST_P(EndToEnd, KeyedInsertsGoOnAtTheOtherServerWithNothingLostOrDoubled)
{
    ServerProcess other(DVK_VLQSERVER, database);
    const std::string both = server->address() + ", " + other.address();
    const long before = count("SELECT COUNT(*) AS N FROM FINTRADE");
    constexpr int kClients = 3;
    std::mutex mutex;
    std::set<long> documents;  // ids acknowledged, one per key
    std::atomic<int> keys{0}, lost{0}, afterKill{0};
    std::atomic<bool> killed{false}, stop{false};

    std::vector<std::future<void>> clients;
    const auto hardLimit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int k = 0; k < kClients; ++k)
        clients.push_back(std::async(std::launch::async, [&, k] {
            const int32_t c = DVKConnect(both.c_str(), 8444);
            ASSERT_NE(c, 0);
            for (int i = 0; !stop && i < 2000; ++i) {
                const std::string key = "client" + std::to_string(k) + "-" + std::to_string(i);
                std::string document = insertCommand("demo", kPassword, 1, 1 + k, 1 + i % 60);
                const std::string action = "DMCLASS=\"TSTORECUSTTRADE\"";
                document.insert(document.find(action) + action.size(), " IDEMPOTENCYKEY=\"" + key + "\"");
                ++keys;
                // As an integrator would: the same document under the same key until it is
                // acknowledged.
                std::string reply = execute(c, document);
                while (isErrorText(reply) && std::chrono::steady_clock::now() < hardLimit) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    reply = execute(c, document);
                }
                if (isErrorText(reply)) {
                    ++lost;
                    ADD_FAILURE() << key << ": " << reply;
                    break;
                }
                std::lock_guard lock(mutex);
                EXPECT_TRUE(documents.insert(numberAfter(reply, " ID=\"")).second)
                    << "two keys acknowledged with one document: " << reply;
                if (killed) ++afterKill;
            }
            DVKDisConnect(c);
        }));

    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    server->kill();
    killed = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    stop = true;
    for (auto& client : clients) client.get();

    EXPECT_EQ(lost.load(), 0);
    EXPECT_GT(afterKill.load(), 0) << "the other server took over\n" << other.log();
    EXPECT_EQ(static_cast<long>(documents.size()), keys.load()) << "every key acknowledged";
    // Counted on the server still standing.
    const int32_t c = DVKConnect(other.address().c_str(), 8444);
    const long n = numberAfter(query(c, "SELECT COUNT(*) AS N FROM FINTRADE", "demo", kPassword), " N=\"");
    DVKDisConnect(c);
    EXPECT_EQ(n - before, keys.load()) << "one document per key: none lost, none twice";
}

INSTANTIATE_TEST_SUITE_P(Stores, EndToEnd, ::testing::ValuesIn(kStores),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(EndToEndTls, TheLibraryTrustsTheServerThroughDvkCaFile)
{
    dvk::testsupport::TempDir dir;
    dvk::testsupport::SelfSignedCertificate certificate;
    const std::string database = dir.file("velquora.db");
    dvk::testsupport::createDemoDatabase(database, kPassword);
    ServerProcess server(DVK_VLQSERVER, database,
                         {"--tls-cert", certificate.certificate(), "--tls-key", certificate.key()}, true);

    EXPECT_EQ(DVKConnect(server.address().c_str(), 8444), 0) << "a certificate nobody vouches for";
    ::setenv("DVK_CA_FILE", certificate.certificate().c_str(), 1);
    const int32_t c = DVKConnect(server.address().c_str(), 8444);
    ::unsetenv("DVK_CA_FILE");
    ASSERT_NE(c, 0) << server.log();
    const std::string login = execute(c, genParams("demo", kPassword));
    EXPECT_NE(login.find("CURRENTCOMPANYID=\"1\""), std::string::npos) << login;
    EXPECT_FALSE(isErrorText(query(c, customerQuery(1), "demo", kPassword)));
    DVKDisConnect(c);
}

TEST(Vlqserver, InitAndUserAddWorkOnPostgresAndServeServesIt)
{
    const std::string url = cluster().createDatabase("init_by_vlqserver");
    const dvk::testsupport::Environment password{{"VLQ_DEMO_PASSWORD", "init-pw"}};
    std::string output;
    EXPECT_EQ(
        dvk::testsupport::runProgram({DVK_VLQSERVER, "init", "--database", url, "--demo"}, &output, password),
        0)
        << output;
    output.clear();
    EXPECT_EQ(
        dvk::testsupport::runProgram({DVK_VLQSERVER, "init", "--database", url, "--demo"}, &output, password),
        1);
    EXPECT_NE(output.find("already"), std::string::npos) << output;

    output.clear();
    EXPECT_EQ(dvk::testsupport::runProgram(
                  {DVK_VLQSERVER, "user", "add", "clerk", "--company", "2", "--database", url}, &output, {},
                  std::chrono::seconds(60), "clerk-pw\n"),
              0)
        << output;

    ServerProcess server(DVK_VLQSERVER, url);
    const int32_t c = DVKConnect(server.address().c_str(), 8444);
    ASSERT_NE(c, 0);
    EXPECT_NE(execute(c, genParams("demo", "init-pw")).find("CURRENTCOMPANYID=\"1\""), std::string::npos);
    EXPECT_NE(execute(c, genParams("clerk", "clerk-pw")).find("CURRENTCOMPANYID=\"2\""), std::string::npos);
    DVKDisConnect(c);
}

TEST(Vlqserver, ServeRefusesWhatItCannotServeSafely)
{
    dvk::testsupport::TempDir dir;
    const std::string port = "127.0.0.1:" + std::to_string(freeLoopbackPort());
    struct Row {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* part;
    };
    const Row rows[] = {
        {"a password in the URL",
         {"--database",
          "postgresql://postgres:s3cret@127.0.0.1:" + std::to_string(cluster().port()) + "/postgres"},
         1,
         "PGPASSWORD"},
        {"a database without tables",
         {"--database", "postgresql://postgres@127.0.0.1:" + std::to_string(cluster().port()) + "/postgres"},
         1,
         "vlqserver init"},
        {"no SQLite file", {"--database", dir.file("missing.db")}, 1, "missing.db"},
        {"a certificate without its key", {"--database", "x.db", "--tls-cert", "c.pem"}, 2, "go together"},
        {"a listen address without port", {"--database", "x.db", "--listen", "127.0.0.1:"}, 2, "--listen"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> argv{DVK_VLQSERVER, "serve", "--listen", port};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        std::string output;
        EXPECT_EQ(dvk::testsupport::runProgram(argv, &output), row.status) << output;
        EXPECT_NE(output.find(row.part), std::string::npos) << output;
        EXPECT_EQ(output.find("s3cret"), std::string::npos) << output;
    }
}

}  // namespace
