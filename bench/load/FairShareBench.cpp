// One user's burst of long queries against another company's one-row queries: how long the
// small ones wait, with the workers' shares as they are by default and with one user allowed
// every worker (the peer: the pool as a plain queue). vlqserver on SQLite, loopback only,
// each phase bounded by its query count and the server's query time limit.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "HttpTestClient.h"
#include "ServerProcess.h"
#include "TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;
using dvk::testsupport::HttpHeaders;
using dvk::testsupport::HttpTestClient;
using namespace std::chrono_literals;

constexpr const char* kPassword = "bench-pw";

HttpHeaders login(const char* user)
{
    return {{"Authorization", dvk::testsupport::basicAuthorization(user, kPassword)}};
}

std::string longQuery(long count)
{
    return "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " +
           std::to_string(count) + ") SELECT count(*) AS N FROM n";
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Figures {
    double slowest = 0;  // the other company's slowest one-row query, seconds
    double median = 0;
    int heavyDone = 0;
    int heavyBusy = 0;  // the heavy user's queries refused "busy"
    int smallBusy = 0;  // the other company's queries refused "busy" after their longest wait
};

// `heavy` long queries at once from "demo", kept up while "demo2" asks ten one-row queries.
Figures burst(int port, int heavy, long count)
{
    std::atomic<bool> over{false};
    std::atomic<int> done{0};
    std::atomic<int> busy{0};
    std::vector<std::thread> users;
    for (int i = 0; i < heavy; ++i) {
        users.emplace_back([&] {
            HttpTestClient client(port, false, 120s);
            while (!over.load()) {
                const auto reply = client.post("/v1/query", longQuery(count), login("demo"));
                if (reply && reply->status == 503) {
                    ++busy;
                    std::this_thread::sleep_for(1s);  // as its Retry-After says
                } else {
                    ++done;
                }
            }
        });
    }
    std::this_thread::sleep_for(500ms);  // every heavy query is in
    std::vector<double> took;
    std::string failure;
    int smallBusy = 0;
    HttpTestClient small(port, false, 120s);
    for (int i = 0; i < 10; ++i) {
        const auto start = Clock::now();
        const auto reply = small.post("/v1/query", "SELECT 1 AS N", login("demo2"));
        took.push_back(secondsSince(start));
        if (reply && reply->status == 503) {
            ++smallBusy;  // it waited its longest for a worker and was refused
        } else if (!reply || reply->status != 200) {
            failure = "the small query failed: " +
                      (reply ? std::to_string(reply->status) + " " + reply->body : std::string("no reply"));
            break;
        }
        std::this_thread::sleep_for(300ms);
    }
    over = true;
    for (auto& user : users) user.join();
    if (!failure.empty()) throw std::runtime_error(failure);
    std::sort(took.begin(), took.end());
    return {took.back(), took[took.size() / 2], done.load(), busy.load(), smallBusy};
}

// How many steps of the long query make about `seconds` of work.
long calibrate(int port, double seconds)
{
    HttpTestClient client(port, false, 120s);
    const long probe = 2'000'000;
    const auto start = Clock::now();
    const auto reply = client.post("/v1/query", longQuery(probe), login("demo"));
    if (!reply || reply->status != 200) throw std::runtime_error("the long query failed");
    return static_cast<long>(static_cast<double>(probe) * seconds / std::max(0.01, secondsSince(start)));
}

void phase(const std::string& vlqserver, const std::string& database, const char* name, int heavy,
           std::vector<std::string> extra)
{
    extra.insert(extra.end(), {"--query-time-limit", "60"});
    dvk::testsupport::ServerProcess server(vlqserver, database, extra);
    for (const char* user : {"demo", "demo2"}) {
        HttpTestClient warm(server.port(), false, 60s);
        warm.post("/v1/query", "SELECT 1 AS N", login(user));  // the password is hashed once
    }
    const long count = calibrate(server.port(), 3.0);
    const Figures figures = burst(server.port(), heavy, count);
    std::printf("%-46s %6d %10.3f %10.3f %8d %8d %8d\n", name, heavy, figures.median, figures.slowest,
                figures.smallBusy, figures.heavyDone, figures.heavyBusy);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: fair_share_bench VLQSERVER\n");
        return 2;
    }
    try {
        dvk::testsupport::TempDir dir;
        const std::string database = dir.file("fair.db");
        std::string output;
        if (dvk::testsupport::runProgram({argv[1], "init", "--database", database, "--demo"}, &output,
                                         {{"VLQ_DEMO_PASSWORD", kPassword}}) != 0)
            throw std::runtime_error("vlqserver init failed: " + output);
        std::printf("Long queries of about 3 s from one user; ten one-row queries of another company.\n");
        std::printf("%-46s %6s %10s %10s %8s %8s %8s\n", "server", "long", "median s", "slowest s",
                    "small busy", "long ok", "long busy");
        phase(argv[1], database, "4 workers, one user may take all 4 (peer)", 12,
              {"--threads", "4", "--workers-per-user", "4", "--workers-per-address", "4"});
        phase(argv[1], database, "4 workers, default shares", 12, {"--threads", "4"});
        phase(argv[1], database, "default workers, one user may take all (peer)", 60,
              {"--workers-per-user", "1024", "--workers-per-address", "1024", "--user-queue", "256"});
        phase(argv[1], database, "default workers and shares", 60, {});
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fair_share_bench: %s\n", e.what());
        return 2;
    }
}
