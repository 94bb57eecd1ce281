// SIGTERM as a load balancer expects it: /v1/ready fails at once while every request, on
// kept-alive connections and new ones, is still served for the drain period; then the
// listener closes and the requests under way finish. Nothing sent before then fails.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "HttpTestClient.h"
#include "NetCommands.h"
#include "ServerProcess.h"
#include "TempDir.h"
#include "TempStore.h"

namespace {

using dvk::testsupport::HttpTestClient;
using dvk::testsupport::ServerProcess;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(Drain, AStreamOfRequestsAcrossSigtermHasNoFailures)
{
    dvk::testsupport::TempDir dir;
    const std::string database = dir.file("velquora.db");
    dvk::testsupport::createDemoDatabase(database);
    ServerProcess server(DVK_VLQSERVER, database, {"--drain-period", "2", "--threads", "4"});

    // Each client: keep-alive requests in a row, and every fifth on a fresh connection, for
    // 1.6 s in all; SIGTERM comes 0.4 s in, so the stream ends inside the drain period.
    constexpr int kClients = 8;
    const auto until = Clock::now() + 1600ms;
    std::atomic<int> served{0}, failed{0};
    std::vector<std::future<void>> clients;
    for (int k = 0; k < kClients; ++k)
        clients.push_back(std::async(std::launch::async, [&] {
            auto client = std::make_unique<HttpTestClient>(server.port(), false, 10s);
            for (int i = 0; Clock::now() < until; ++i) {
                if (i % 5 == 4) client = std::make_unique<HttpTestClient>(server.port(), false, 10s);
                const auto reply = client->post(
                    "/v1/execute", dvk::nettest::genParams("demo", dvk::testsupport::kDemoPassword));
                if (reply && reply->status == 200 && reply->body.rfind("<", 0) == 0)
                    ++served;
                else
                    ++failed;
            }
        }));
    // A request still arriving when the listener closes: it keeps its connection.
    const int arriving = dvk::testsupport::connectLoopback(server.port(), 2000ms);
    ASSERT_GE(arriving, 0);
    const std::string head = "GET /v1/health HTTP/1.1\r\nHost: x\r\n";
    ASSERT_EQ(::send(arriving, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));

    std::this_thread::sleep_for(400ms);
    server.signal(SIGTERM);
    ASSERT_TRUE(server.waitForLog("/v1/ready fails now", 2s)) << server.log();
    {
        HttpTestClient probe(server.port(), false, 2s);
        const auto ready = probe.get("/v1/ready");
        ASSERT_TRUE(ready);
        EXPECT_EQ(ready->status, 503);
        EXPECT_EQ(ready->body, "Not ready: the server is stopping");
        const auto health = probe.get("/v1/health");
        ASSERT_TRUE(health);
        EXPECT_EQ(health->status, 200) << "still alive while draining";
    }
    for (auto& client : clients) client.get();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_GT(served.load(), kClients * 5);
    EXPECT_TRUE(server.waitForLog("closing the listener", 5s)) << server.log();
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(::send(arriving, "\r\n", 2, MSG_NOSIGNAL), 2);
    std::string answer;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::recv(arriving, buffer, sizeof buffer, 0)) > 0)
        answer.append(buffer, static_cast<std::size_t>(n));
    ::close(arriving);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    EXPECT_TRUE(server.waitForLog("stopped", 15s)) << server.log();
}

}  // namespace
