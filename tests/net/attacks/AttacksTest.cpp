// Attacks on the front end, each as it was first tried against the server, bounded for
// loopback: what is sent, and what must hold (the reply code, how much of the attack the
// server takes in, the health probe answered within a second while it lasts).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "HttpTestClient.h"
#include "RunningServer.h"
#include "SelfSignedCertificate.h"
#include "ServerProcess.h"
#include "SlowClients.h"
#include "StubEngine.h"
#include "TempStore.h"
#include "server/http/RequestLog.h"
#include "server/http/ServerLog.h"

namespace {

using dvk::nettest::RunningServer;
using dvk::nettest::StubEngine;
using dvk::testsupport::HttpTestClient;
using dvk::testsupport::SlowClients;
using namespace std::chrono_literals;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Short deadlines, so slow clients run into them within a test's time.
velquora::http::ServerOptions attackOptions()
{
    velquora::http::ServerOptions options;
    options.workers = 2;
    options.headTimeout = 1000ms;
    options.bodyTimeout = 1500ms;
    options.idleTimeout = 1000ms;
    options.tlsHandshakeTimeout = 1000ms;
    options.maxConnectionsPerAddress = 1000;
    return options;
}

// The health probe on a fresh connection: answered, and within a second.
::testing::AssertionResult healthyWithinASecond(int port, bool tls = false)
{
    const auto start = std::chrono::steady_clock::now();
    HttpTestClient client(port, tls, 1000ms);
    const auto reply = client.get("/v1/health");
    const auto took = std::chrono::steady_clock::now() - start;
    if (!reply || reply->status != 200 || reply->body != "OK")
        return ::testing::AssertionFailure() << "no healthy answer within a second";
    if (took > 1s)
        return ::testing::AssertionFailure()
               << "the health probe took "
               << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    return ::testing::AssertionSuccess();
}

// A request of any size, made as it is sent: a head, a piece repeated, a tail.
struct Stream {
    std::string head;
    std::string piece;
    std::size_t repeat = 0;
    std::string tail;
};

struct Exchange {
    std::string answer;
    std::size_t sent = 0;  // bytes the server took before it stopped reading or closed
};

// Sends while another thread reads, so an early refusal is seen even while the client is
// still sending.
Exchange exchange(int port, const Stream& stream)
{
    const int fd = dvk::testsupport::connectLoopback(port, 3000ms);
    auto reader = std::async(std::launch::async, [fd] {
        std::string answer;
        char buffer[16384];
        ssize_t n;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
            answer.append(buffer, static_cast<std::size_t>(n));
            if (dvk::testsupport::parseReply(answer)) break;
        }
        return answer;
    });
    Exchange out;
    auto put = [&](const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
            out.sent += static_cast<std::size_t>(n);
        }
        return true;
    };
    bool open = put(stream.head);
    for (std::size_t i = 0; open && i < stream.repeat; ++i) open = put(stream.piece);
    if (open) put(stream.tail);
    out.answer = reader.get();
    ::close(fd);
    return out;
}

std::string ranges(int count)
{
    std::string value = "bytes=0-";
    for (int i = 1; i < count; ++i) value += ",0-";
    return value;
}

class Attacks : public ::testing::Test {
protected:
    void start(velquora::http::ServerOptions options = attackOptions())
    {
        server = std::make_unique<RunningServer>(engine, options);
    }
    StubEngine engine;
    std::unique_ptr<RunningServer> server;
};

// One request each: the refusal comes early, and the server takes in a bounded part of it.
TEST_F(Attacks, OversizedAndEncodedRequestsAreRefusedEarly)
{
    start();
    const std::string chunk = std::string("10000\r\n") + std::string(0x10000, 'x') + "\r\n";
    const std::string filler = "X-Fill: " + std::string(1000, 'a') + "\r\n";
    struct Row {
        const char* name;
        Stream sent;
        int status;
        std::size_t mostTaken;  // bytes the server may read before it refuses
    };
    const Row rows[] = {
        {"200 MiB chunked body",
         {"POST /v1/execute HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n", chunk, 3200,
          "0\r\n\r\n"},
         413,
         24 * kMiB},
        {"Content-Length over the limit",
         {"POST /v1/execute HTTP/1.1\r\nHost: x\r\nContent-Length: 209715200\r\n\r\n",
          std::string(0x10000, 'x'), 3200, ""},
         413,
         24 * kMiB},
        {"gzip body",
         {"POST /v1/execute HTTP/1.1\r\nHost: x\r\nContent-Encoding: gzip\r\nContent-Length: 4\r\n\r\n", "",
          0, "\x1f\x8b\x08\x00"},
         415,
         kMiB},
        {"gzip transfer coding",
         {"POST /v1/execute HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", "", 0,
          "0\r\n\r\n"},
         501,
         kMiB},
        {"100 MB of headers",
         {"GET /v1/health HTTP/1.1\r\nHost: x\r\n", filler, 100'000, "\r\n"},
         431,
         24 * kMiB},
        {"200 header fields", {"GET /v1/health HTTP/1.1\r\nHost: x\r\n", "A: b\r\n", 200, "\r\n"}, 431, kMiB},
        {"HTTP/1.0 beyond the monitoring paths",
         {"POST /v1/execute HTTP/1.0\r\nContent-Length: 65536\r\n\r\n", std::string(0x10000, 'x'), 1, ""},
         505,
         kMiB},
        {"a method no one knows", {"BREW /v1/health HTTP/1.1\r\nHost: x\r\n\r\n", "", 0, ""}, 405, kMiB},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Exchange seen = exchange(server->port(), row.sent);
        const auto reply = dvk::testsupport::parseReply(seen.answer);
        ASSERT_TRUE(reply) << seen.answer.substr(0, 200);
        EXPECT_EQ(reply->status, row.status) << reply->body;
        EXPECT_FALSE(reply->body.empty());
        EXPECT_LE(seen.sent, row.mostTaken);
        EXPECT_TRUE(healthyWithinASecond(server->port()));
    }
    EXPECT_TRUE(engine.documentsSeen().empty()) << "nothing refused reaches the engine";
}

// Ranges are not served at all: with any number of them the reply is the plain one.
TEST_F(Attacks, RangesAreIgnored)
{
    engine.queryReply = "<DATAPACKET>" + std::string(800'000, 'r') + "</DATAPACKET>";
    start();
    struct Row {
        const char* name;
        std::string method, target, body;
        int status;
    };
    const Row rows[] = {
        {"2,700 ranges on a 404 page", "GET", "/nowhere", "", 404},
        {"800 ranges on a 0.8 MB query reply", "POST", "/v1/query", "SELECT 1", 200},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HttpTestClient client(server->port());
        const dvk::testsupport::HttpHeaders auth{
            {"Authorization", dvk::testsupport::basicAuthorization("u", "p")}};
        const auto plain = client.send(row.method, row.target, row.body, auth);
        auto ranged = auth;
        ranged.emplace_back("Range", ranges(row.status == 404 ? 2700 : 800));
        const auto attacked = client.send(row.method, row.target, row.body, ranged);
        ASSERT_TRUE(plain && attacked);
        EXPECT_EQ(attacked->status, row.status);
        EXPECT_EQ(attacked->body.size(), plain->body.size());
        EXPECT_TRUE(attacked->header("content-range").empty());
    }
}

// Slow clients cost a socket each, never a worker: the server keeps answering, and cuts
// each of them off at its deadline.
TEST(SlowAttacks, SlowClientsNeverTakeTheServerOffTheAir)
{
    dvk::testsupport::SelfSignedCertificate certificate;
    struct Row {
        const char* name;
        bool tls;
        std::string opening;
        std::string trickle;  // one byte per 100 ms
    };
    const std::string endless(200, 'x');
    const Row rows[] = {
        {"slow header", false, "GET /v1/health HTTP/1.1\r\n", "X-Slow: " + endless},
        {"slow body", false, "POST /v1/execute HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n",
         endless},
        {"slow chunked body", false,
         "POST /v1/execute HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n400\r\n", endless},
        {"connected and silent", false, "", ""},
        {"slow TLS handshake", true, std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11),
         endless},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StubEngine engine;
        auto options = attackOptions();
        if (row.tls) options.tls = velquora::http::TlsFiles{certificate.certificate(), certificate.key()};
        RunningServer server(engine, options);
        SlowClients slow(server.port(), 40, row.opening, row.trickle, 100ms);
        ASSERT_EQ(slow.connected(), 40);
        for (int probe = 0; probe < 3; ++probe) {
            std::this_thread::sleep_for(200ms);
            EXPECT_TRUE(healthyWithinASecond(server.port(), row.tls)) << "probe " << probe;
        }
        // Every deadline here is at most 1.5 s from the first byte.
        const auto until = std::chrono::steady_clock::now() + 4s;
        while (slow.closedByServer() < 40 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(50ms);
        EXPECT_EQ(slow.closedByServer(), 40) << "each slow connection is cut off at its deadline";
    }
}

// Connections held open by a flood do not hold the engine's workers: a logged-in client is
// served as usual.
TEST_F(Attacks, AFloodOfConnectionsDoesNotStarveAClient)
{
    auto options = attackOptions();
    options.headTimeout = 20s;
    options.bodyTimeout = 20s;
    start(options);
    SlowClients flood(server->port(), 200,
                      "POST /v1/query HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nSEL", "", 100ms);
    ASSERT_EQ(flood.connected(), 200);
    HttpTestClient client(server->port(), false, 1000ms);
    const dvk::testsupport::HttpHeaders auth{
        {"Authorization", dvk::testsupport::basicAuthorization("demo", "pw")}};
    for (int i = 0; i < 20; ++i) {
        const auto reply = client.post("/v1/query", "SELECT 1", auth);
        ASSERT_TRUE(reply) << "query " << i << " got no answer within a second";
        EXPECT_EQ(reply->status, 200);
    }
    EXPECT_EQ(client.connections(), 1);
}

// Engine work beyond the workers and the queue is refused at once with 503, and the health
// probe never waits behind engine work (bad logins hash for a long while).
TEST_F(Attacks, BusyWorkersNeitherQueueWithoutBoundNorDelayTheProbe)
{
    auto options = attackOptions();
    options.workers = 1;
    options.queueLimit = 1;
    start(options);
    engine.delayMs = 1500;
    std::vector<std::future<int>> calls;
    for (int i = 0; i < 3; ++i) {
        calls.push_back(std::async(std::launch::async, [this] {
            HttpTestClient client(server->port());
            const auto reply = client.post("/v1/execute", "x");
            return reply ? reply->status : -1;
        }));
        while (engine.started == 0) std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(healthyWithinASecond(server->port()));
    std::vector<int> statuses;
    for (auto& call : calls) statuses.push_back(call.get());
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, (std::vector<int>{200, 200, 503})) << "one runs, one waits, one is refused";
}

// A request waits for a worker at most queue-wait: then it is answered busy with Retry-After,
// and the engine never runs it; the one running is answered in full.
TEST_F(Attacks, QueuedRequestsWaitAtMostTheQueueWait)
{
    auto options = attackOptions();
    options.workers = 1;
    options.queueWait = 300ms;
    start(options);
    engine.delayMs = 1500;
    auto running = std::async(std::launch::async, [this] {
        HttpTestClient client(server->port());
        const auto reply = client.post("/v1/execute", "first");
        return reply ? reply->status : -1;
    });
    while (engine.started == 0) std::this_thread::sleep_for(5ms);
    const auto begun = std::chrono::steady_clock::now();
    HttpTestClient client(server->port());
    const auto late = client.post("/v1/execute", "second");
    const auto waited = std::chrono::steady_clock::now() - begun;
    ASSERT_TRUE(late);
    EXPECT_EQ(late->status, 503);
    EXPECT_EQ(late->header("retry-after"), "1");
    EXPECT_EQ(late->header("velquora-error"), "busy");
    EXPECT_LT(waited, 1200ms) << "answered at its queue wait, not when the worker came free";
    EXPECT_EQ(running.get(), 200);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(engine.started, 1) << "the expired request never reached the engine";
}

// Flooded fields give log lines of bounded length in both formats, with no control character
// of any kind (C0, DEL, C1) written raw.
TEST_F(Attacks, FloodedFieldsGiveBoundedLogLinesOfEscapedText)
{
    start();
    std::string delAndC1;
    for (int i = 0; i < 19800; ++i) delAndC1 += "a\x7F\xC2\x85\xC2\x9B\xCE\xB1";  // 99,000 characters
    std::string escapedPath = "/";
    for (int i = 0; i < 600; ++i) escapedPath += "%7F%C2%9B%01";
    const auto command = [](const std::string& user) {
        return "<VLQCOMMAND><ACTDEF><AUTHDATA USER=\"" + user +
               "\" PASSWORD=\"x\"/><ACTDATA ACTION=\"VQ_GENPARAMS\"/></ACTDEF></VLQCOMMAND>";
    };
    struct Row {
        const char* name;
        std::string path;
        std::string body;
    };
    const Row rows[] = {
        {"a user name of a megabyte of C0 controls", "/v1/execute", command(std::string(kMiB, '\x01'))},
        {"a user name of 99,000 characters with DEL and C1", "/v1/execute", command(delAndC1)},
        {"a path of escaped controls as long as a head may be", escapedPath, "x"},
    };
    const velquora::http::ServerLog text(velquora::http::LogLevel::Debug, velquora::http::LogFormat::Text,
                                         -1);
    const velquora::http::ServerLog json(velquora::http::LogLevel::Debug, velquora::http::LogFormat::Json,
                                         -1);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t before = server->log().size();
        HttpTestClient client(server->port());
        ASSERT_TRUE(client.post(row.path, row.body));
        auto log = server->log();
        for (int i = 0; i < 100 && log.size() == before; ++i) {
            std::this_thread::sleep_for(10ms);
            log = server->log();
        }
        ASSERT_EQ(log.size(), before + 1);
        const velquora::http::LogEntry& entry = log.back();
        const std::string lines[] = {
            velquora::http::logLine(entry),
            text.requestLine(entry, "refused", row.body),
            json.requestLine(entry, "refused", row.body),
        };
        for (const std::string& line : lines) {
            EXPECT_LE(line.size() + 1, velquora::http::kLongestLogLine) << line.substr(0, 200);
            const bool raw = std::any_of(line.begin(), line.end(), [](char c) {
                const auto b = static_cast<unsigned char>(c);
                return b < 0x20 || b == 0x7F;
            });
            EXPECT_FALSE(raw) << line.substr(0, 200);
            for (const char* c1 : {"\xC2\x85", "\xC2\x9B"}) EXPECT_EQ(line.find(c1), std::string::npos);
        }
        EXPECT_TRUE(nlohmann::json::accept(lines[2])) << lines[2].substr(0, 200);
    }
}

// One address sending request after request without credentials: after a burst its requests
// are turned away at once with a wait, before the routes or the engine see them.
TEST_F(Attacks, AnAddressThatKeepsFailingIsTurnedAwayBeforeTheWorkers)
{
    start();
    HttpTestClient client(server->port());
    int unauthorized = 0, busy = 0;
    for (int i = 0; i < 100; ++i) {
        const auto reply = client.post("/v1/query", "SELECT 1");
        ASSERT_TRUE(reply) << i;
        if (reply->status == 401) ++unauthorized;
        if (reply->status == 503) {
            ++busy;
            EXPECT_FALSE(reply->header("retry-after").empty());
        }
    }
    EXPECT_EQ(unauthorized + busy, 100);
    EXPECT_LE(unauthorized, 30) << "twenty at once, ten a second after that";
    EXPECT_TRUE(healthyWithinASecond(server->port())) << "the probe is never turned away";
}

// A stop finishes the request under way, and slow connections, which are still sending
// their request, keep it only until the drain deadline.
TEST_F(Attacks, StoppingIsPromptWhileSlowClientsHang)
{
    auto options = attackOptions();
    options.headTimeout = 30s;
    options.bodyTimeout = 30s;
    options.idleTimeout = 30s;
    options.drainTimeout = 1s;
    start(options);
    SlowClients slow(server->port(), 40, "GET /v1/health HTTP/1.1\r\n", std::string(500, 'x'), 100ms);
    engine.delayMs = 300;
    auto pending = std::async(std::launch::async, [this] {
        HttpTestClient client(server->port());
        const auto reply = client.post("/v1/execute", "x");
        return reply ? reply->status : -1;
    });
    while (engine.started == 0) std::this_thread::sleep_for(5ms);
    const auto begun = std::chrono::steady_clock::now();
    server->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 5s);
    EXPECT_EQ(pending.get(), 200) << "the request under way is answered";
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (slow.closedByServer() < 40 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(slow.closedByServer(), 40);
}

// Caps on connections: beyond them a client is told the server is busy, and the others are
// served as before.
TEST_F(Attacks, ConnectionsBeyondTheCapsAreTurnedAway)
{
    auto options = attackOptions();
    options.maxConnectionsPerAddress = 10;
    options.idleTimeout = 20s;
    start(options);
    {
        SlowClients held(server->port(), 10, "", "", 100ms);
        std::this_thread::sleep_for(100ms);
        const auto refused = dvk::testsupport::parseReply(dvk::testsupport::rawExchange(
            server->port(), "GET /v1/health HTTP/1.1\r\nHost: x\r\n\r\n", 2000ms));
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 503);
        EXPECT_NE(refused->body.find("too many connections"), std::string::npos);
    }
    std::this_thread::sleep_for(200ms);  // the held ones are closed and counted out
    EXPECT_TRUE(healthyWithinASecond(server->port()));
}

// The program itself: SIGTERM ends it within its drain period and deadline although slow
// clients hold connections.
TEST(ServeProcess, SigtermStopsPromptlyWhileSlowClientsHang)
{
    dvk::testsupport::TempDir dir;
    const std::string database = dir.file("velquora.db");
    dvk::testsupport::createDemoDatabase(database, "demo");
    dvk::testsupport::ServerProcess server(DVK_VLQSERVER, database,
                                           {"--drain-period", "0.2", "--drain-timeout", "1"});
    SlowClients slow(server.port(), 40, "GET /v1/health HTTP/1.1\r\n", std::string(500, 'x'), 100ms);
    ASSERT_EQ(slow.connected(), 40);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(healthyWithinASecond(server.port()));
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(server.terminate(), 0) << server.log();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 5s) << server.log();
}

}  // namespace
