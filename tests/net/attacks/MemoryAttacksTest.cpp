// Attacks on the server's memory, against vlqserver as a process on SQLite: clients that ask
// for large replies and never read them, and a burst of large replies after which the idle
// server must give its memory back. Each is bounded in requests and in time; what is
// measured is the server's resident memory (/proc/PID/status).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "HttpTestClient.h"
#include "ServerProcess.h"
#include "TempStore.h"

namespace {

using dvk::testsupport::HttpHeaders;
using dvk::testsupport::HttpTestClient;
using dvk::testsupport::ServerProcess;
using namespace std::chrono_literals;

constexpr long kMB = 1'000'000;

// Under AddressSanitizer the server's resident memory is mostly the sanitizer's own (freed
// blocks held in quarantine, shadow pages), so it says nothing about what replies hold.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryIsMeasurable = false;
#else
constexpr bool kMemoryIsMeasurable = true;
#endif

long residentBytes(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6) * 1024;
    return -1;
}

// About 600 bytes of reply per row, in any company.
std::string wideRows(int rows)
{
    return "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " +
           std::to_string(rows) + ") SELECT x AS N, printf('%0600d', x) AS T FROM n";
}

HttpHeaders login(const char* user)
{
    return {{"Authorization", dvk::testsupport::basicAuthorization(user, dvk::testsupport::kDemoPassword)}};
}

std::string request(const char* user, const std::string& sql)
{
    return "POST /v1/query HTTP/1.1\r\nHost: x\r\nAuthorization: " + login(user)[0].second +
           "\r\nContent-Length: " + std::to_string(sql.size()) + "\r\n\r\n" + sql;
}

class MemoryAttacks : public ::testing::Test {
protected:
    void SetUp() override
    {
        dvk::testsupport::createDemoDatabase(database);
        server = std::make_unique<ServerProcess>(DVK_VLQSERVER, database);
        // Each login's password hash and a first small reply cost memory once.
        for (const char* user : {"demo", "demo2"}) {
            HttpTestClient client(server->port());
            ASSERT_TRUE(client.post("/v1/query", "SELECT 1 AS N", login(user)));
        }
        std::this_thread::sleep_for(300ms);
        resting = residentBytes(server->pid());
        ASSERT_GT(resting, 0);
    }

    dvk::testsupport::TempDir dir;
    std::string database = dir.file("memory.db");
    std::unique_ptr<ServerProcess> server;
    long resting = 0;
};

// Twenty clients of two users each ask for a 30 MB reply and read only its head: the server
// holds what its reply budget allows and refuses the rest "busy", and other users are served.
TEST_F(MemoryAttacks, UnreadLargeRepliesHoldABoundedAmount)
{
    if (!kMemoryIsMeasurable) GTEST_SKIP() << "resident memory under AddressSanitizer is the sanitizer's";
    std::vector<int> sockets;
    int answered = 0, busy = 0;
    for (int i = 0; i < 20; ++i) {
        const int fd = dvk::testsupport::connectLoopback(server->port(), 15s);
        ASSERT_GE(fd, 0);
        const int small = 4096;  // the client takes almost nothing in
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        const std::string sent = request(i % 2 == 0 ? "demo" : "demo2", wideRows(50'000));
        ASSERT_EQ(::send(fd, sent.data(), sent.size(), MSG_NOSIGNAL), static_cast<ssize_t>(sent.size()));
        // The head and the first bytes of the body: a data packet, or the "busy" refusal.
        std::string head;
        char bytes[512];
        while (head.find("DATAPACKET") == std::string::npos && head.find("busy") == std::string::npos) {
            const ssize_t n = ::recv(fd, bytes, sizeof bytes, 0);
            ASSERT_GT(n, 0) << "no reply began for client " << i;
            head.append(bytes, static_cast<std::size_t>(n));
        }
        if (head.find("DATAPACKET") != std::string::npos)
            ++answered;
        else if (head.find("busy") != std::string::npos)
            ++busy;
        sockets.push_back(fd);
    }
    long peak = 0;
    for (int i = 0; i < 10; ++i) {
        peak = std::max(peak, residentBytes(server->pid()));
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_GT(answered, 0);
    EXPECT_GT(busy, 0) << "the budget turned some away";
    EXPECT_EQ(answered + busy, 20);
    EXPECT_LE(peak - resting, 150 * kMB)
        << "resting " << resting / kMB << " MB, peak " << peak / kMB << " MB";
    HttpTestClient other(server->port(), false, 10s);
    const auto reply = other.post("/v1/query", "SELECT 1 AS N", login("demo2"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200) << "a small reply needs no budget";
    for (const int fd : sockets) ::close(fd);
}

// A value larger than a whole result may be is refused while SQLite would build it.
TEST_F(MemoryAttacks, AHugeValueIsRefusedBeforeItIsMade)
{
    HttpTestClient client(server->port(), false, 30s);
    const auto reply = client.post("/v1/query", "SELECT zeroblob(300000000) AS X", login("demo"));
    ASSERT_TRUE(reply);
    EXPECT_NE(reply->body.find("longer than"), std::string::npos) << reply->body.substr(0, 200);
    EXPECT_LE(residentBytes(server->pid()) - resting, 150 * kMB);
}

// Thirty large replies at once, each read whole (retried when "busy"): afterwards the idle
// server is back within 100 MB of where it started.
TEST_F(MemoryAttacks, TheIdleServerGivesBackTheMemoryOfLargeReplies)
{
    if (!kMemoryIsMeasurable) GTEST_SKIP() << "resident memory under AddressSanitizer is the sanitizer's";
    std::atomic<int> whole{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 30; ++i) {
        clients.emplace_back([&, i] {
            HttpTestClient client(server->port(), false, 30s);
            // Two replies of this size fit the reply budget at once: the thirty take their
            // turns, which on a machine busy with other tests takes minutes, not seconds.
            const auto until = std::chrono::steady_clock::now() + 300s;
            while (std::chrono::steady_clock::now() < until) {
                const auto reply =
                    client.post("/v1/query", wideRows(98'000), login(i % 2 == 0 ? "demo" : "demo2"));
                if (reply && reply->status == 200 && reply->body.size() > 58 * kMB) {
                    ++whole;
                    return;
                }
                std::this_thread::sleep_for(200ms);
            }
        });
    }
    for (auto& client : clients) client.join();
    EXPECT_EQ(whole.load(), 30);
    std::this_thread::sleep_for(500ms);
    const long idle = residentBytes(server->pid());
    EXPECT_LE(idle - resting, 100 * kMB)
        << "resting " << resting / kMB << " MB, idle " << idle / kMB << " MB";
}

}  // namespace
