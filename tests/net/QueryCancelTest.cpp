// A query whose client goes away stops, frees its worker and is logged as cancelled: with a
// time limit far beyond the wait, only the client's leaving can end it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "HttpTestClient.h"
#include "RunningServer.h"
#include "TempStore.h"
#include "server/http/Outcome.h"

namespace {

using namespace std::chrono_literals;
using dvk::nettest::RunningServer;
using dvk::testsupport::HttpTestClient;

// Never ends on its own: counts an endless recursion.
constexpr const char* kEndlessQuery =
    "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT count(*) FROM n";

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

TEST(QueryCancel, AQueryWhoseClientLeftStopsAndFreesItsWorker)
{
    dvk::testsupport::TempStore temp;
    auto options = dvk::testsupport::testEngineOptions();
    options.queryTimeLimit = 15s;  // also bounds the test when the cancel fails
    const auto engine = temp.openEngine(options);
    velquora::http::ServerOptions serverOptions;
    serverOptions.workers = 1;  // the next query can run only on the same worker
    RunningServer server(*engine, serverOptions);

    const std::string body = kEndlessQuery;
    const std::string request =
        "POST /v1/query HTTP/1.1\r\nHost: x\r\nAuthorization: " +
        dvk::testsupport::basicAuthorization("demo", dvk::testsupport::kDemoPassword) +
        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    const int socket = dvk::testsupport::connectLoopback(server.port());
    ASSERT_GE(socket, 0);
    ASSERT_EQ(::send(socket, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    ASSERT_TRUE(waitFor([&] { return server.counters().busyWorkers == 1; }, 5s)) << "the query never started";
    std::this_thread::sleep_for(200ms);  // well inside the statement
    ::close(socket);

    // Far below the 30 s limit, with room for a loaded machine.
    EXPECT_TRUE(waitFor([&] { return server.counters().busyWorkers == 0; }, 3s))
        << "the worker is still busy";
    bool logged = false;
    EXPECT_TRUE(waitFor(
        [&] {
            for (const auto& entry : server.log())
                if (entry.path == "/v1/query") {
                    logged = true;
                    return std::string(velquora::http::requestOutcome(entry.outcome, entry.status)) ==
                           velquora::http::outcome::kCancelled;
                }
            return false;
        },
        3s))
        << (logged ? "logged with another outcome" : "not logged");

    // The one worker answers the next query.
    HttpTestClient client(server.port());
    const auto reply = client.post(
        "/v1/query", "SELECT 1",
        {{"Authorization", dvk::testsupport::basicAuthorization("demo", dvk::testsupport::kDemoPassword)}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
}

}  // namespace
