// Every reply carries Velquora-Request-Id, the same the request log records: the client's
// own when it is well formed, else one the server makes.
#include <gmock/gmock.h>

#include <functional>
#include <optional>
#include <set>
#include <thread>

#include "HttpTestClient.h"
#include "RunningServer.h"
#include "TempStore.h"
#include "server/http/RequestId.h"

namespace {

using dvk::testsupport::basicAuthorization;
using dvk::testsupport::HttpReply;
using dvk::testsupport::kDemoPassword;
using ::testing::MatchesRegex;

TEST(RequestId, OnlyAWellFormedIdOfTheClientsIsTaken)
{
    struct Row {
        const char* name;
        std::string value;
        bool taken;
    };
    const Row rows[] = {
        {"a uuid", "123e4567-e89b-12d3-a456-426614174000", true},
        {"dots, colons, underscores", "shop.order:17_a", true},
        {"the longest", std::string(velquora::http::kLongestRequestId, 'a'), true},
        {"one too long", std::string(velquora::http::kLongestRequestId + 1, 'a'), false},
        {"empty", "", false},
        {"a blank", "a b", false},
        {"a line break", "a\r\nX-Forged: 1", false},
        {"a control character", std::string("a\x01", 2), false},
        {"a NUL", std::string("a\0b", 3), false},
        {"non-ASCII", "\xce\xb1\xce\xb2", false},
        {"a quote", "a\"b", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto taken = velquora::http::clientRequestId(row.value);
        EXPECT_EQ(taken.has_value(), row.taken);
        if (taken) {
            EXPECT_EQ(*taken, row.value);
        }
    }
    std::set<std::string> made;
    for (int i = 0; i < 100; ++i) made.insert(velquora::http::newRequestId());
    EXPECT_EQ(made.size(), 100u) << "ids are not repeated";
    EXPECT_THAT(*made.begin(), MatchesRegex("[0-9a-f]{24}"));
}

TEST(RequestId, EveryReplyCarriesTheIdItsLogLineHas)
{
    dvk::testsupport::TempStore temp;
    velquora::http::ServerOptions options;
    options.bodyLimit = 4096;
    dvk::nettest::RunningServer server(temp.engine(), options);
    const std::string auth = basicAuthorization("demo", kDemoPassword);
    struct Row {
        const char* name;
        std::function<std::optional<HttpReply>(dvk::testsupport::HttpTestClient&)> send;
        std::string expected;  // the id expected back; empty: one of the server's own
    };
    const Row rows[] = {
        {"a query",
         [&](auto& c) {
             return c.post("/v1/query", "SELECT 1 AS ONE", {{"Authorization", auth}});
         },
         ""},
        {"a query with the client's id",
         [&](auto& c) {
             return c.post("/v1/query", "SELECT 1 AS ONE",
                           {{"Authorization", auth}, {"Velquora-Request-Id", "order-17.try:2"}});
         },
         "order-17.try:2"},
        {"a refusal with the client's id",
         [&](auto& c) {
             return c.post("/v1/query", "DELETE FROM CUSTOMER",
                           {{"Authorization", auth}, {"Velquora-Request-Id", "abc"}});
         },
         "abc"},
        {"an id too long is replaced",
         [&](auto& c) {
             return c.post("/v1/query", "SELECT 1",
                           {{"Authorization", auth}, {"Velquora-Request-Id", std::string(65, 'x')}});
         },
         ""},
        {"an id with a blank is replaced",
         [&](auto& c) {
             return c.post("/v1/query", "SELECT 1",
                           {{"Authorization", auth}, {"Velquora-Request-Id", "a b"}});
         },
         ""},
        {"a health check", [&](auto& c) { return c.get("/v1/health"); }, ""},
        {"a path the server does not have", [&](auto& c) { return c.get("/nothing"); }, ""},
        // Refused on its announced length, before its head is read: the server's own id.
        {"a body over the limit",
         [&](auto& c) {
             return c.post("/v1/execute", std::string(5000, '<'), {{"Velquora-Request-Id", "big-1"}});
         },
         ""},
    };
    std::set<std::string> seen;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        dvk::testsupport::HttpTestClient client(server.port());
        const auto reply = row.send(client);
        ASSERT_TRUE(reply);
        const std::string id = reply->header("velquora-request-id");
        if (row.expected.empty()) {
            EXPECT_THAT(id, MatchesRegex("[0-9a-f]{24}"));
        } else {
            EXPECT_EQ(id, row.expected);
        }
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), std::size(rows)) << "each request its own id";
    // The log is written once the reply has gone: wait for the last line.
    for (int i = 0; i < 200 && server.log().size() < std::size(rows); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto log = server.log();
    ASSERT_EQ(log.size(), std::size(rows));
    for (const auto& entry : log) EXPECT_EQ(seen.count(entry.requestId), 1u) << entry.path;
}

}  // namespace
