// Logins as an office sends them: many clerks behind one address at once, a proxy naming
// the client in X-Forwarded-For, and one address flooding unknown names while others log in.
// Real password hashes, so checks pile up as they do in service.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "HttpTestClient.h"
#include "NetCommands.h"
#include "RunningServer.h"
#include "TempStore.h"
#include "server/engine/PasswordHasher.h"
#include "server/http/ClientAddress.h"

namespace {

using dvk::nettest::RunningServer;
using dvk::testsupport::HttpTestClient;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kPassword = "office-pass-1";

velquora::http::AddressRange range(const char* text)
{
    auto parsed = velquora::http::parseAddressRange(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(velquora::http::AddressRange{});
}

class OfficeLogins : public ::testing::Test {
protected:
    // count users clerk0..clerkN-1 of company 1, one interactive-cost hash shared by all
    // (each name is still a first login: the cache knows none of them).
    void addClerks(int count)
    {
        const velquora::engine::PasswordHasher hasher(velquora::engine::PasswordCost::Interactive);
        const std::string hash = hasher.hash(kPassword);
        for (int i = 0; i < count; ++i)
            temp.store().addUser(velquora::store::User{"clerk" + std::to_string(i), 1, hash, false});
    }

    void start(velquora::engine::EngineOptions engineOptions, velquora::http::ServerOptions serverOptions)
    {
        engineOptions.passwordCost = velquora::engine::PasswordCost::Interactive;
        engine = temp.openEngine(engineOptions);
        server = std::make_unique<RunningServer>(*engine, serverOptions);
    }

    // The reply text of a first login, on a fresh connection, as from the address given (sent
    // in X-Forwarded-For; empty: none).
    std::string login(const std::string& user, const std::string& password, const std::string& from = {})
    {
        HttpTestClient client(server->port(), false, 30s);
        dvk::testsupport::HttpHeaders headers;
        if (!from.empty()) headers.emplace_back("X-Forwarded-For", from);
        const auto reply = client.post("/v1/execute", dvk::nettest::genParams(user, password), headers);
        return reply ? reply->body : std::string("(no reply)");
    }

    dvk::testsupport::TempStore temp;
    std::unique_ptr<velquora::engine::Engine> engine;
    std::unique_ptr<RunningServer> server;
};

// 40 clerks behind one NAT address log in within a second, on the worker and check counts
// a 2-core server has by default: every one waits its turn and gets in.
TEST_F(OfficeLogins, FortyFirstLoginsFromOneAddressAllSucceed)
{
    constexpr int kClerks = 40;
    addClerks(kClerks);
    velquora::engine::EngineOptions engineOptions;
    engineOptions.loginChecksAtOnce = 2;
    // Waiting their turn is what is tested: on a machine busy with other tests (or a sanitizer
    // build) the turns take longer than the defaults allow, and a client's own time-out is the
    // bound that counts.
    engineOptions.loginCheckWait = 120s;
    velquora::http::ServerOptions serverOptions;
    serverOptions.workers = 4;
    serverOptions.queueWait = 120s;
    start(engineOptions, serverOptions);

    const auto begun = Clock::now();
    std::vector<std::future<std::pair<std::string, Clock::duration>>> logins;
    for (int i = 0; i < kClerks; ++i) {
        logins.push_back(std::async(std::launch::async, [this, i] {
            const auto sent = Clock::now();
            std::string reply = login("clerk" + std::to_string(i), kPassword);
            return std::make_pair(std::move(reply), Clock::now() - sent);
        }));
        std::this_thread::sleep_for(20ms);  // 40 in 0.8 s
    }
    Clock::duration longest{};
    for (int i = 0; i < kClerks; ++i) {
        SCOPED_TRACE("clerk" + std::to_string(i));
        auto [reply, took] = logins[static_cast<std::size_t>(i)].get();
        EXPECT_EQ(reply.rfind("<", 0), 0u) << reply;
        longest = std::max(longest, took);
    }
    std::printf(
        "40 first logins from one address: the longest waited %lld ms (all done after %lld ms)\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count()),
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begun).count()));
}

// One address floods unknown names through a trusted proxy while clerks at other addresses
// log in through it: the flood runs into its own allowance, the clerks are never refused.
// With the allowance small, a server that took the proxy's address for everyone's, or
// ignored addresses, would turn the clerks away.
TEST_F(OfficeLogins, ANameFloodFromOneAddressLeavesOtherAddressesLoggingIn)
{
    constexpr int kClerks = 5;
    addClerks(kClerks);
    velquora::engine::EngineOptions engineOptions;
    engineOptions.loginChecksAtOnce = 1;
    engineOptions.loginChecksWaiting = 4;
    engineOptions.loginChecksPerAddress = 2;
    velquora::http::ServerOptions serverOptions;
    serverOptions.workers = 8;
    serverOptions.trustedProxies = {range("127.0.0.1")};
    start(engineOptions, serverOptions);

    std::atomic<bool> flooding{true};
    std::atomic<int> floodRefused{0};
    std::vector<std::future<void>> flood;
    for (int t = 0; t < 8; ++t)
        flood.push_back(std::async(std::launch::async, [&, t] {
            for (int n = 0; flooding && n < 400; ++n) {
                const std::string reply =
                    login("ghost" + std::to_string(t) + "-" + std::to_string(n), "guess", "198.51.100.66");
                if (reply.find("busy") != std::string::npos) ++floodRefused;
            }
        }));
    std::this_thread::sleep_for(300ms);
    for (int i = 0; i < kClerks; ++i) {
        SCOPED_TRACE("clerk" + std::to_string(i));
        const std::string reply =
            login("clerk" + std::to_string(i), kPassword, "192.0.2." + std::to_string(10 + i));
        EXPECT_EQ(reply.rfind("<", 0), 0u) << reply;
    }
    flooding = false;
    for (auto& f : flood) f.get();
    EXPECT_GT(floodRefused.load(), 0) << "the flood never ran into its allowance";
}

// X-Forwarded-For from a peer that is not a trusted proxy is anybody's word: ignored, for the
// log as for the allowance.
TEST_F(OfficeLogins, ASpoofedForwardedForFromAnUntrustedPeerIsIgnored)
{
    addClerks(1);
    velquora::http::ServerOptions serverOptions;
    serverOptions.trustedProxies = {range("10.0.0.0/8")};
    start({}, serverOptions);
    EXPECT_EQ(login("clerk0", kPassword, "203.0.113.7").rfind("<", 0), 0u);
    EXPECT_EQ(login("clerk0", kPassword, "203.0.113.7, 10.1.1.1").rfind("<", 0), 0u);
    // A request's line is logged once its reply has gone: wait for the second.
    for (int i = 0; i < 200 && server->log().size() < 2; ++i) std::this_thread::sleep_for(10ms);
    const auto log = server->log();
    ASSERT_EQ(log.size(), 2u);
    for (const auto& entry : log) {
        EXPECT_EQ(entry.remote, "127.0.0.1");
        // The debug log's stages: the engine read the user from the store.
        EXPECT_GT(entry.inStore.count(), 0);
        EXPECT_GE(entry.handled, entry.inStore);
    }
}

// Whose address a request is, from the socket's peer and the header.
TEST(ClientAddress, TheLastAddressNoTrustedProxyAddedIsTheClient)
{
    const std::vector<velquora::http::AddressRange> trusted{range("127.0.0.1"), range("10.0.0.0/8"),
                                                            range("fd00::/8")};
    struct Row {
        const char* name;
        const char* peer;
        const char* forwardedFor;
        const char* client;
    } rows[] = {
        {"no header", "127.0.0.1", "", "127.0.0.1"},
        {"untrusted peer: header ignored", "192.0.2.1", "203.0.113.7", "192.0.2.1"},
        {"one proxy", "127.0.0.1", "203.0.113.7", "203.0.113.7"},
        {"spoofed first entry is left of the client", "127.0.0.1", "1.1.1.1, 203.0.113.7", "203.0.113.7"},
        {"a chain of trusted proxies", "127.0.0.1", "203.0.113.7, 10.2.3.4,10.9.9.9", "203.0.113.7"},
        {"two header lines joined", "127.0.0.1", "203.0.113.7,10.2.3.4", "203.0.113.7"},
        {"only proxies: the farthest", "127.0.0.1", "10.1.1.1, 10.2.2.2", "10.1.1.1"},
        {"garbage stops the walk", "127.0.0.1", "203.0.113.7, not-an-address, 10.2.3.4", "10.2.3.4"},
        {"garbage right at the proxy", "127.0.0.1", "203.0.113.7, x", "127.0.0.1"},
        {"IPv6 client", "127.0.0.1", "2001:db8::1", "2001:db8::1"},
        {"IPv6 spelled long becomes one spelling", "127.0.0.1", "2001:0db8:0:0::1", "2001:db8::1"},
        {"IPv4-mapped client", "127.0.0.1", "::ffff:203.0.113.7", "203.0.113.7"},
        {"IPv6 trusted proxy", "fd00::5", "203.0.113.7", "203.0.113.7"},
        {"a port is not an address", "127.0.0.1", "203.0.113.7:5000", "127.0.0.1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(velquora::http::clientAddress(row.peer, row.forwardedFor, trusted), row.client);
    }
}

TEST(ClientAddress, RangesThatAreNotAddressesAreRefused)
{
    for (const char* bad :
         {"", "10.0.0.0/33", "10.0.0.0/", "10.0.0.0/-1", "fd00::/129", "host.example", "10.0.0"})
        EXPECT_FALSE(velquora::http::parseAddressRange(bad)) << bad;
    EXPECT_TRUE(velquora::http::parseAddressRange("0.0.0.0/0"));
    EXPECT_TRUE(velquora::http::inRanges("192.0.2.200", {range("192.0.2.128/25")}));
    EXPECT_FALSE(velquora::http::inRanges("192.0.2.127", {range("192.0.2.128/25")}));
}

}  // namespace
