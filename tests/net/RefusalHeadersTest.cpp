// Each refusal on the wire: the status of its code, Velquora-Error with the code's name,
// Velquora-Refused-By, Retry-After where waiting helps, the text unchanged. A success is 200
// without them, and a page the server does not have carries no code.
#include <gmock/gmock.h>

#include <functional>
#include <optional>
#include <thread>

#include "CommandFixture.h"
#include "HttpTestClient.h"
#include "RunningServer.h"
#include "TempStore.h"

namespace {

using dvk::testsupport::basicAuthorization;
using dvk::testsupport::HttpReply;
using dvk::testsupport::kDemoPassword;
using velquora::engine::testing::generalParametersCommand;
using velquora::engine::testing::insertCommand;
using velquora::engine::testing::InsertFields;

class RefusalHeaders : public ::testing::Test {
protected:
    RefusalHeaders()
    {
        velquora::http::ServerOptions options;
        options.bodyLimit = 4096;
        server.emplace(temp.engine(), options);
        client.emplace(server->port());
    }

    std::optional<HttpReply> query(const std::string& sql, const std::string& user = "demo",
                                   const std::string& password = kDemoPassword)
    {
        return client->post("/v1/query", sql, {{"Authorization", basicAuthorization(user, password)}});
    }
    std::optional<HttpReply> execute(const std::string& document)
    {
        return client->post("/v1/execute", document);
    }

    dvk::testsupport::TempStore temp;
    std::optional<dvk::nettest::RunningServer> server;
    std::optional<dvk::testsupport::HttpTestClient> client;
};

TEST_F(RefusalHeaders, EachRefusalAnswersItsStatusAndCode)
{
    struct Row {
        const char* name;
        std::function<std::optional<HttpReply>()> send;
        int status;
        const char* code;  // "" for none
        const char* by;
        bool retry;
    };
    InsertFields badPrice;
    badPrice.price = "twelve";
    const Row rows[] = {
        {"a query", [&] { return query("SELECT 1 AS ONE"); }, 200, "", "", false},
        {"a command", [&] { return execute(generalParametersCommand("demo", kDemoPassword)); }, 200, "", "",
         false},
        {"a wrong password in a query", [&] { return query("SELECT 1", "demo", "wrong"); }, 401,
         "bad_credentials", "engine", false},
        {"a wrong password in a command", [&] { return execute(generalParametersCommand("demo", "wrong")); },
         401, "bad_credentials", "engine", false},
        {"a refused query", [&] { return query("DELETE FROM CUSTOMER"); }, 403, "query_refused", "engine",
         false},
        {"a malformed command", [&] { return execute("<VLQCOMMAND"); }, 400, "malformed_command", "engine",
         false},
        {"an invalid field", [&] { return execute(insertCommand("demo", kDemoPassword, badPrice)); }, 422,
         "invalid_field", "engine", false},
        {"a query without credentials", [&] { return client->post("/v1/query", "SELECT 1"); }, 401,
         "bad_credentials", "server", false},
        {"a body over the limit", [&] { return execute(std::string(5000, '<')); }, 413, "too_large", "server",
         false},
        {"a path the server does not have", [&] { return client->get("/v2/nothing"); }, 404, "", "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The body over the limit closes its connection: each row on a fresh one.
        client.emplace(server->port());
        const auto reply = row.send();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, row.status) << reply->body;
        EXPECT_EQ(reply->header("velquora-error"), row.code);
        EXPECT_EQ(reply->header("velquora-refused-by"), row.by);
        EXPECT_EQ(!reply->header("retry-after").empty(), row.retry);
        EXPECT_FALSE(reply->body.empty());
    }
    // The engine's text is the body, as it was with status 200.
    const auto refused = query("DELETE FROM CUSTOMER");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->body, temp.engine().query("DELETE FROM CUSTOMER", {"demo", kDemoPassword}));
}

TEST_F(RefusalHeaders, ALockoutIsTooManyRequestsWithTheWait)
{
    std::optional<HttpReply> reply;
    for (int i = 0; i < 6; ++i) reply = query("SELECT 1", "demo2", "guess" + std::to_string(i));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 429) << reply->body;
    EXPECT_EQ(reply->header("velquora-error"), "locked_out");
    const std::string wait = reply->header("retry-after");
    ASSERT_FALSE(wait.empty());
    EXPECT_EQ(wait.find_first_not_of("0123456789"), std::string::npos) << wait;
    EXPECT_THAT(reply->body, ::testing::HasSubstr("try again in " + wait + " seconds"));
}

}  // namespace

namespace {

// A command document without AUTHDATA is logged in by the request's Basic credentials: the
// password, or a session key in its place.
TEST_F(RefusalHeaders, ACommandWithoutAuthDataTakesTheBasicCredentials)
{
    const std::string bare = "<VLQCOMMAND><ACTDEF><ACTDATA ACTION=\"VQ_GENPARAMS\"/></ACTDEF></VLQCOMMAND>";
    const std::string session = "<VLQCOMMAND><ACTDEF><ACTDATA ACTION=\"VQ_SESSION\"/></ACTDEF></VLQCOMMAND>";
    auto send = [&](const std::string& document, const dvk::testsupport::HttpHeaders& headers) {
        client.emplace(server->port());
        return client->post("/v1/execute", document, headers);
    };
    const auto begun = send(session, {{"Authorization", basicAuthorization("demo", kDemoPassword)}});
    ASSERT_TRUE(begun);
    ASSERT_EQ(begun->status, 200) << begun->body;
    const auto at = begun->body.find(" KEY=\"");
    ASSERT_NE(at, std::string::npos) << begun->body;
    const std::string key = begun->body.substr(at + 6, begun->body.find('"', at + 6) - at - 6);

    struct Row {
        const char* name;
        std::string document;
        dvk::testsupport::HttpHeaders headers;
        int status;
        const char* code;
    };
    const Row rows[] = {
        {"the password", bare, {{"Authorization", basicAuthorization("demo", kDemoPassword)}}, 200, ""},
        {"a session key", bare, {{"Authorization", basicAuthorization("demo", key)}}, 200, ""},
        {"a wrong password",
         bare,
         {{"Authorization", basicAuthorization("demo", "wrong")}},
         401,
         "bad_credentials"},
        {"no credentials at all", bare, {}, 400, "malformed_command"},
        {"credentials that do not decode", bare, {{"Authorization", "Basic !!!"}}, 400, "malformed_command"},
        {"AUTHDATA wins over the header",
         generalParametersCommand("demo", kDemoPassword),
         {{"Authorization", basicAuthorization("demo", "wrong")}},
         200,
         ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto reply = send(row.document, row.headers);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, row.status) << reply->body;
        EXPECT_EQ(reply->header("velquora-error"), row.code);
        if (row.status == 200) {
            EXPECT_NE(reply->body.find("CURRENTCOMPANYID=\"1\""), std::string::npos) << reply->body;
        }
    }
    // The log names who logged in.
    for (int i = 0; i < 200 && server->log().size() < std::size(rows) + 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(server->log().at(1).user, "demo");
}

}  // namespace
