// PostgreSQL stopped and started again under inserting clients: the server answers every
// request during the outage (an error text, never a hang), readiness follows the store while
// liveness stays up, service comes back by itself, and no acknowledged document is lost.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "HttpTestClient.h"
#include "NetCommands.h"
#include "PostgresCluster.h"
#include "PostgresDemo.h"
#include "ServerProcess.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using dvk::testsupport::HttpTestClient;

constexpr const char* kPassword = "demo";

// Gives 0 when no reply came, which equals no HTTP status, so a missing answer fails a check for
// 200 or 503 alike.
int status(HttpTestClient& client, const std::string& target)
{
    const auto reply = client.get(target);
    return reply ? reply->status : 0;
}

// Eight clients insert without pause while the main thread stops and starts the cluster and probes
// the server. Each ID the server confirms is kept and looked up in the database at the end.
TEST(PostgresRestart, ServiceComesBackByItselfAndNoAcknowledgedInsertIsLost)
{
    dvk::testsupport::PostgresCluster cluster;
    const std::string name = "restart_under_load";
    const std::string url = dvk::nettest::createPostgresDemo(cluster, name, kPassword);
    dvk::testsupport::ServerProcess server(DVK_VLQSERVER, url);

    constexpr int kClients = 8;
    // Longer than any answer the server may take during the outage; a reply that does not
    // come within it counts as a hang.
    constexpr auto kReplyLimit = 10s;
    // Guards acknowledged while the clients run; the atomics are shared without it.
    std::mutex mutex;
    std::set<long> acknowledged;
    std::atomic<int> errorTexts{0};
    std::atomic<int> hangs{0};
    std::atomic<bool> stop{false};
    // Clock ticks of the latest confirmed insert, kept as a plain number so that it can be atomic
    // and be compared with the moment the cluster came back.
    std::atomic<Clock::rep> lastAcknowledged{0};

    std::vector<std::future<void>> clients;
    clients.reserve(kClients);
    for (int k = 0; k < kClients; ++k)
        clients.push_back(std::async(std::launch::async, [&, k] {
            HttpTestClient client(server.port(), false, kReplyLimit);
            for (int i = 0; !stop; ++i) {
                const auto reply = client.post(
                    "/v1/execute", dvk::nettest::insertCommand("demo", kPassword, 1, 1 + k, 1 + i % 60));
                if (!reply) {
                    ++hangs;
                    continue;
                }
                // Both checks are needed: a reply counts as confirmed only with status 200 and an
                // ID in its body.
                const long id = dvk::nettest::numberAfter(reply->body, " ID=\"");
                if (reply->status != 200 || id < 0) {
                    ++errorTexts;
                    // Keeps the clients from flooding the server with requests that fail at once
                    // during the outage.
                    std::this_thread::sleep_for(50ms);
                    continue;
                }
                std::lock_guard lock(mutex);
                acknowledged.insert(id);
                // Set under the lock, so the value never steps back when two clients finish
                // together.
                lastAcknowledged = Clock::now().time_since_epoch().count();
            }
        }));

    HttpTestClient probe(server.port(), false, kReplyLimit);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(status(probe, "/v1/ready"), 200);

    cluster.stop();
    const auto stopped = Clock::now();
    bool sawNotReady = false;
    bool livenessStayed = true;
    while (Clock::now() - stopped < 5s) {
        // Latches: after the first 503 the short circuit sends no more ready probes. Liveness
        // works the other way round, and a single bad or missing answer makes it false for good.
        sawNotReady = sawNotReady || status(probe, "/v1/ready") == 503;
        livenessStayed = livenessStayed && status(probe, "/v1/health") == 200;
        std::this_thread::sleep_for(200ms);
    }
    // Read before the cluster starts again, so errors during the recovery do not add to it.
    const int errorsDuringOutage = errorTexts.load();

    cluster.start();
    const auto back = Clock::now();
    bool ready = false;
    bool inserting = false;
    while (!(ready && inserting) && Clock::now() - back < 15s) {
        ready = ready || status(probe, "/v1/ready") == 200;
        // An insert confirmed before the restart does not count, only one later than back.
        inserting = lastAcknowledged.load() > back.time_since_epoch().count();
        std::this_thread::sleep_for(100ms);
    }
    const auto recovery = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - back);
    // Lets the clients insert a little longer, so the final count also covers documents from after
    // the recovery.
    std::this_thread::sleep_for(500ms);
    stop = true;
    // Waits for each client to end and rethrows what it threw; after this, acknowledged can be
    // read without the lock.
    for (auto& client : clients) client.get();

    EXPECT_TRUE(sawNotReady) << "readiness stayed 200 with the store down\n" << server.log();
    EXPECT_TRUE(livenessStayed) << "liveness must not depend on the store";
    EXPECT_GT(errorsDuringOutage, 0) << "the clients must have seen the store gone";
    EXPECT_EQ(hangs.load(), 0) << "requests during the outage must be answered";
    EXPECT_TRUE(ready && inserting) << "no service " << recovery.count() << " ms after PostgreSQL came back\n"
                                    << server.log();
    RecordProperty("recovery_ms", static_cast<int>(recovery.count()));

    // Must stop the test here, as an empty list would make "IN ()", which PostgreSQL rejects.
    ASSERT_FALSE(acknowledged.empty());
    std::string ids;
    for (long id : acknowledged) ids += (ids.empty() ? "" : ",") + std::to_string(id);
    // Counts only confirmed IDs. A document stored just before its reply was lost may exist as
    // well and is not an error.
    const std::string stored = cluster.psql(name, "SELECT COUNT(*) FROM FINTRADE WHERE ID IN (" + ids + ")");
    EXPECT_EQ(std::stol(stored), static_cast<long>(acknowledged.size()))
        << "every acknowledged document is stored";
    EXPECT_EQ(server.terminate(), 0) << server.log();
}

}  // namespace
