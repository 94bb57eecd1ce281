// The front end: routes over a scripted engine, request parsing, the log, and the
// wire-level behaviour that matters to clients (limits, garbage, keep-alive, shutdown).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include "HttpTestClient.h"
#include "RunningServer.h"
#include "StubEngine.h"
#include "TempDir.h"
#include "dvk/transport/GzipBody.h"
#include "server/http/BasicCredentials.h"
#include "server/http/CommandUser.h"
#include "server/http/ListenAddress.h"
#include "server/http/ReplyCompression.h"
#include "server/http/RequestLog.h"
#include "server/http/RequestPath.h"

namespace {

using dvk::nettest::RunningServer;
using dvk::nettest::StubEngine;
using dvk::testsupport::HttpTestClient;
using velquora::http::Request;

// "demo:s3cret:x" and friends, base64.
constexpr const char* kDemoBasic = "Basic ZGVtbzpzM2NyZXQ6eA==";  // demo / s3cret:x

// The user and password go in without escaping. The rows for commandHeader rely on this to place
// character references and bytes that are not UTF-8 in the attribute.
std::string genParams(const std::string& user, const std::string& password)
{
    return "<VLQCOMMAND><ACTDEF><AUTHDATA USER=\"" + user + "\" PASSWORD=\"" + password +
           "\"/><ACTDATA ACTION=\"VQ_GENPARAMS\"/></ACTDEF></VLQCOMMAND>";
}

TEST(Routes, EachPathAnswersItsMethodAndOnlyThat)
{
    struct Row {
        const char* name;
        const char* method;
        const char* path;
        std::optional<std::string> authorization;
        int status;
        const char* bodyPart;
        const char* user;
    };
    // Every row sends the same command as its body. The user reported for execute is read from
    // that document, the one for query from the Authorization header, and a request that is
    // refused names nobody.
    const Row rows[] = {
        {"health", "GET", "/v1/health", {}, 200, "OK", ""},
        {"execute passes the document on", "POST", "/v1/execute", {}, 200, "<REPLY", "demo"},
        {"query with credentials", "POST", "/v1/query", kDemoBasic, 200, "<DATAPACKET", "demo"},
        {"query without credentials", "POST", "/v1/query", {}, 401, "needs a user name and password", ""},
        {"query with another scheme", "POST", "/v1/query", "Bearer abc", 401, "not valid HTTP Basic", ""},
        {"query with broken base64", "POST", "/v1/query", "Basic !!!", 401, "not valid HTTP Basic", ""},
        {"execute by GET", "GET", "/v1/execute", {}, 405, "takes POST requests, not GET", ""},
        {"health by POST", "POST", "/v1/health", {}, 405, "takes GET requests", ""},
        {"unknown path", "GET", "/v2/health", {}, 404, "There is no /v2/health", ""},
        {"trailing slash is another path", "GET", "/v1/health/", {}, 404, "There is no", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new engine for each row keeps the queries of earlier rows out of the check that a 401
        // left the engine untouched.
        StubEngine engine;
        auto handler = velquora::http::engineRoutes(engine);
        Request request{row.method, row.path, genParams("demo", "s3cret"), row.authorization};
        const auto response = handler(request);
        EXPECT_EQ(response.status, row.status);
        EXPECT_NE(response.body.find(row.bodyPart), std::string::npos) << response.body;
        EXPECT_EQ(response.user, row.user);
        EXPECT_FALSE(response.body.empty());
        // HTTP requires a 405 to list the methods that the path does take in its Allow header.
        if (row.status == 405) {
            EXPECT_FALSE(response.allow.empty());
        }
        // A 401 has to carry a challenge that names the scheme, or a client does not know how to
        // log in.
        if (row.status == 401) {
            EXPECT_NE(response.authenticate.find("Basic"), std::string::npos);
            EXPECT_TRUE(engine.queries.empty()) << "the engine must not see a request without credentials";
        }
    }
}

TEST(Routes, QueryHandsTheEngineTheSqlAndTheDecodedCredentials)
{
    StubEngine engine;
    auto handler = velquora::http::engineRoutes(engine);
    handler(Request{"POST", "/v1/query", "SELECT 1", std::string(kDemoBasic)});
    ASSERT_EQ(engine.queries.size(), 1u);
    EXPECT_EQ(engine.queries[0], "SELECT 1");
    EXPECT_EQ(engine.users[0], "demo");
    EXPECT_EQ(engine.passwords[0], "s3cret:x") << "only the first ':' separates user and password";
}

TEST(Routes, RepliesAreLabelledByWhatTheyAre)
{
    StubEngine engine;
    auto handler = velquora::http::engineRoutes(engine);
    EXPECT_EQ(handler(Request{"POST", "/v1/execute", "x", {}}).contentType, "application/xml; charset=utf-8");
    // Only the engine's reply changes between the two calls, so the content type has to be worked
    // out from the body and not from the route or the status.
    engine.executeReply = "Invalid user name or password";
    const auto error = handler(Request{"POST", "/v1/execute", "x", {}});
    EXPECT_EQ(error.status, 200) << "the engine's errors are replies like any other";
    EXPECT_EQ(error.contentType, "text/plain; charset=utf-8");
}

TEST(BasicCredentials, ParsesOnlyWellFormedHeaders)
{
    struct Row {
        const char* name;
        const char* header;
        std::optional<std::pair<std::string, std::string>> expected;
    };
    // The scheme may be in either case and have blanks around it, but at least one blank must
    // separate it from the value. The colon is required even when the password is empty, and the
    // truncated value is refused because its 11 characters are not a multiple of four.
    const Row rows[] = {
        {"plain", "Basic ZGVtbzpkZW1v", std::pair{"demo", "demo"}},
        {"scheme in lower case, extra blanks", "  basic   ZGVtbzpkZW1v  ", std::pair{"demo", "demo"}},
        {"empty password", "Basic ZGVtbzo=", std::pair{"demo", ""}},
        {"Greek user in UTF-8", "Basic zrTOv866zrnOvM6uOnB3", std::pair{"δοκιμή", "pw"}},
        {"no colon", "Basic ZGVtbw==", std::nullopt},
        {"no credentials after the scheme", "Basic ", std::nullopt},
        {"scheme glued to the value", "BasicZGVtbzpkZW1v", std::nullopt},
        {"other scheme", "Digest ZGVtbzpkZW1v", std::nullopt},
        {"not base64", "Basic ZGVt*bzpk", std::nullopt},
        {"truncated base64", "Basic ZGVtbzpkZW1", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto parsed = velquora::http::parseBasic(row.header);
        // Stops the test when the two disagree, since the lines below read row.expected without
        // looking whether it holds a value.
        ASSERT_EQ(parsed.has_value(), row.expected.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->user, row.expected->first);
            EXPECT_EQ(parsed->password, row.expected->second);
        }
    }
}

TEST(ListenAddress, ReadsHostAndPortForms)
{
    struct Row {
        const char* name;
        const char* text;
        std::optional<std::pair<std::string, int>> expected;
    };
    // A missing host means every IPv4 interface and a missing port means 8444, but a colon with
    // nothing after it is an error. Ports run from 1 to 65535. An address with several colons and
    // no brackets is taken whole as IPv6, so "::1" is not split into a host and port 1.
    const Row rows[] = {
        {"host and port", "0.0.0.0:9000", std::pair{"0.0.0.0", 9000}},
        {"host alone keeps the default port", "192.168.1.5", std::pair{"192.168.1.5", 8444}},
        {"port alone is every interface", ":9000", std::pair{"0.0.0.0", 9000}},
        {"IPv6 in brackets", "[::1]:9000", std::pair{"::1", 9000}},
        {"IPv6 in brackets without port", "[::]", std::pair{"::", 8444}},
        {"bare IPv6", "::1", std::pair{"::1", 8444}},
        {"name", "localhost:8445", std::pair{"localhost", 8445}},
        {"empty", "", std::nullopt},
        {"port zero", "127.0.0.1:0", std::nullopt},
        {"port too large", "127.0.0.1:65536", std::nullopt},
        {"port not a number", "127.0.0.1:http", std::nullopt},
        {"colon without port", "127.0.0.1:", std::nullopt},
        {"empty brackets", "[]:80", std::nullopt},
        {"junk after brackets", "[::1]x", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto parsed = velquora::http::parseListenAddress(row.text);
        ASSERT_EQ(parsed.has_value(), row.expected.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->host, row.expected->first);
            EXPECT_EQ(parsed->port, row.expected->second);
        }
    }
}

// The count is of pieces, not bytes: 70 times the two bytes of a Greek letter gives 140 bytes but
// 70 characters, which is what the cut at 64 goes by.
std::string repeated(const std::string& piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(RequestLog, OneLineWhateverTheFieldsHold)
{
    velquora::http::LogEntry entry;
    // These 1,710,495,000,123 milliseconds since the epoch are 2024-03-15T09:30:00.123Z, and the
    // 1234 microseconds set below are printed as 1.234ms. Both stay fixed, so only the user
    // differs from row to row.
    entry.time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1710495000123));
    entry.method = "POST";
    entry.path = "/v1/query";
    entry.status = 200;
    entry.duration = std::chrono::microseconds(1234);
    entry.remote = "127.0.0.1";

    struct Row {
        const char* name;
        std::string user;
        std::string expectedUser;
    };
    // A blank is escaped as well as a line break, because blanks separate the fields of the line.
    // The backslash is escaped too, so a name containing the four characters \x0A cannot be
    // mistaken for an escaped line break. Cutting comes first: a million control bytes shrink to
    // 64 characters, which then become 256 in escaped form, so the length of a line stays bounded.
    const Row rows[] = {
        {"plain", "demo", "demo"},
        {"Greek is kept", "δοκιμή", "δοκιμή"},
        {"nobody", "", "-"},
        {"a forged second line", "x\n2024-01-01 fake", "x\\x0A2024-01-01\\x20fake"},
        {"C1 next line",
         "a\xC2\x85"
         "b",
         "a\\xC2\\x85b"},
        {"not UTF-8", "\xC4\xE5", "\\xC4\\xE5"},
        {"backslash stays readable", "a\\b", "a\\x5Cb"},
        {"a long name is cut to 64 characters", std::string(100, 'a'), std::string(64, 'a') + "..."},
        {"a Greek name is cut between characters", repeated("\xCE\xB1", 70),
         repeated("\xCE\xB1", 64) + "..."},
        {"cut before escaping", std::string(1 << 20, '\x01'), repeated("\\x01", 64) + "..."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        entry.user = row.user;
        const std::string line = velquora::http::logLine(entry);
        // The whole line is compared, so a name that upset one of the other fields would fail here
        // as well.
        EXPECT_EQ(line, "2024-03-15T09:30:00.123Z 127.0.0.1 POST /v1/query 200 1.234ms " + row.expectedUser);
        EXPECT_EQ(line.find('\n'), std::string::npos);
    }
}

TEST(RequestPath, DropsTheQueryAndDecodesEscapes)
{
    struct Row {
        const char* target;
        // A std::string and not a C string, because the row with %00 expects a zero byte inside
        // the path and has to give its length of 3.
        std::string path;
    };
    // An escape that is not two hex digits stays as it was written, so "/%zz%4" passes through
    // unchanged. A target that is nothing but a query leaves an empty path.
    const Row rows[] = {
        {"/v1/health", "/v1/health"}, {"/v1/%68ealth?x=1", "/v1/health"}, {"/a%2Fb", "/a/b"},
        {"/%zz%4", "/%zz%4"},         {"/%00x", std::string("/\0x", 3)},  {"?only=query", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.target);
        EXPECT_EQ(velquora::http::requestPath(row.target), row.path);
    }
}

TEST(CommandHeader, NamesTheUserOfCommandsTheEngineCanReadOnly)
{
    struct Row {
        const char* name;
        std::string document;
        const char* user;
    };
    // The name comes out as UTF-8 even when the document is in Windows-1253. XML allows only a
    // small x in a hexadecimal reference, so "&#X3B1;" makes the command unreadable and no user is
    // named, just as for text that is no command at all.
    const Row rows[] = {
        {"UTF-8", genParams("χρήστης", "x"), "χρήστης"},
        {"Windows-1253", genParams("\xF7\xF1\xDE\xF3\xF4\xE7\xF2", "x"), "χρήστης"},
        {"references read as the engine reads them", genParams("&#x3B1;&amp;b", "x"), "α&b"},
        {"a reference the engine refuses", genParams("&#X3B1;", "x"), ""},
        {"not XML", "garbage", ""},
        {"other root", "<OTHER><ACTDEF><AUTHDATA USER=\"a\"/></ACTDEF></OTHER>", ""},
        {"no user", "<VLQCOMMAND><ACTDEF><AUTHDATA/></ACTDEF></VLQCOMMAND>", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(velquora::http::commandHeader(row.document).user, row.user);
    }
}

TEST(ReplyCompression, GzipIsSentOnlyWhereTheClientTakesIt)
{
    struct Row {
        const char* name;
        const char* header;
        bool gzip;
    };
    // A weight of zero is a refusal however many decimals it has, and a weight that cannot be read
    // counts as one too. An entry for gzip itself outranks the star, so "*, gzip;q=0" gets plain
    // replies. Silence is not consent: without the header nothing is compressed.
    const Row rows[] = {
        {"no header", "", false},
        {"gzip", "gzip", true},
        {"among others, any case", "br, GZIP;q=0.5, deflate", true},
        {"the old name", "x-gzip", true},
        {"refused by q=0", "gzip;q=0", false},
        {"refused by q=0.000", "deflate, gzip ; q=0.000", false},
        {"a star", "*", true},
        {"a star, gzip refused", "*, gzip;q=0", false},
        {"identity only", "identity", false},
        {"an unreadable q", "gzip;q=high", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(velquora::http::acceptsGzip(row.header), row.gzip);
    }
}

TEST(ReplyCompression, ReachingTheThresholdDecidesForWholeRepliesAndRepliesInPieces)
{
    struct Row {
        const char* name;
        std::size_t bodyBytes;
        bool inPieces;
        std::size_t above;
        bool gzip;
    };
    // The threshold is inclusive: 100 bytes are compressed at 100 and 99 are not. For a reply in
    // pieces only the first piece is measured, since the total is not known when the headers have
    // to be written.
    const Row rows[] = {
        {"whole, below", 99, false, 100, false},
        {"whole, at the threshold", 100, false, 100, true},
        {"first piece at the threshold", 100, true, 100, true},
        {"first piece below: its size is all that is known", 99, true, 100, false},
        {"compression off: a threshold no reply reaches", 1 << 20, true, std::size_t{1} << 40, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        velquora::http::Response response;
        response.body.assign(row.bodyBytes, 'x');
        // Having a function in more is what marks the reply as made in pieces; body then holds
        // just the first of them.
        if (row.inPieces) response.more = [] { return std::string(); };
        velquora::http::compressReply(response, "gzip", row.above);
        EXPECT_EQ(response.contentEncoding, row.gzip ? "gzip" : "");
        // Compressing a run of one letter always changes its length here, so an unchanged size is
        // proof that the body was left alone.
        EXPECT_EQ(response.body.size() == row.bodyBytes, !row.gzip);
    }
}

// ---- Over a socket ----

class FrontEnd : public ::testing::Test {
protected:
    // Called by each test and not by SetUp, so that a test can first choose its options and
    // prepare the engine.
    void start(velquora::http::ServerOptions options = {})
    {
        server = std::make_unique<RunningServer>(engine, options);
    }
    // Every call makes a new client with a connection of its own. A test about kept connections
    // has to hold on to one client.
    HttpTestClient client() { return HttpTestClient(server->port()); }
    // Asks over a new connection, so it shows that the server still accepts clients and not merely
    // that an old connection survives. No reply at all counts as unhealthy.
    bool healthy()
    {
        auto reply = client().get("/v1/health");
        return reply && reply->status == 200 && reply->body == "OK";
    }
    std::string raw(const std::string& bytes) { return dvk::testsupport::rawExchange(server->port(), bytes); }

    // Declared before the server and therefore destroyed after it: the running server calls this
    // engine until it has stopped.
    StubEngine engine;
    std::unique_ptr<RunningServer> server;
};

TEST_F(FrontEnd, BadInputGetsAnErrorTextAndTheServerKeepsServing)
{
    velquora::http::ServerOptions options;
    options.bodyLimit = 4096;
    start(options);
    struct Row {
        const char* name;
        std::string bytes;
        const char* statusLine;
        const char* bodyPart;
    };
    const std::string big(5000, 'x');
    // The well-formed requests ask for the connection to be closed, so the exchange ends with the
    // answer. The garbage is given an explicit length because it contains zero bytes, at which a
    // plain literal would be cut short.
    const Row rows[] = {
        {"body over the limit",
         "POST /v1/execute HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " +
             std::to_string(big.size()) + "\r\n\r\n" + big,
         "HTTP/1.1 413", "at most 4096 bytes"},
        {"garbage bytes", std::string("\x16\x03\x01\x02\x00\x01\x00\xff\xfe garbage\r\n\r\n", 22),
         "HTTP/1.1 400", "not valid HTTP"},
        {"request line without a version", "GET /v1/health\r\n\r\n", "HTTP/1.1 400", "not valid HTTP"},
        {"query without credentials",
         "POST /v1/query HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 8\r\n\r\nSELECT 1",
         "HTTP/1.1 401", "needs a user name and password"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string answer = raw(row.bytes);
        EXPECT_EQ(answer.rfind(row.statusLine, 0), 0u) << answer.substr(0, 200);
        EXPECT_NE(answer.find(row.bodyPart), std::string::npos) << answer;
        // Checked after every row and not once at the end, so a server brought down by bad input
        // is reported under the row that did it.
        EXPECT_TRUE(healthy());
    }
    EXPECT_TRUE(engine.documentsSeen().empty()) << "nothing over the limit reaches the engine";
}

// Proxies' health checks and default upstreams speak HTTP/1.0: the monitoring paths answer
// it and close; everything else is told to use 1.1, and never reaches the engine.
TEST_F(FrontEnd, Http10GetsTheMonitoringPathsAndA505ForTheRest)
{
    start();
    struct Row {
        const char* name;
        std::string bytes;
        const char* statusLine;
        const char* bodyPart;
    };
    // The answer to HEAD has no body, so the row looks for the length that "OK" would have, 2.
    // HTTP/0.9 is refused as invalid with a 400, unlike 1.0, which is understood and gets a 505 on
    // the other paths.
    const Row rows[] = {
        {"health", "GET /v1/health HTTP/1.0\r\n\r\n", "HTTP/1.1 200", "OK"},
        {"health asking for keep-alive", "GET /v1/health HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",
         "HTTP/1.1 200", "OK"},
        {"ready", "GET /v1/ready HTTP/1.0\r\nHost: x\r\n\r\n", "HTTP/1.1 200", "OK"},
        {"HEAD of health", "HEAD /v1/health HTTP/1.0\r\n\r\n", "HTTP/1.1 200", "Content-Length: 2"},
        {"a command", "POST /v1/execute HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc", "HTTP/1.1 505",
         "needs HTTP/1.1"},
        {"a query", "POST /v1/query HTTP/1.0\r\nContent-Length: 8\r\n\r\nSELECT 1", "HTTP/1.1 505",
         "needs HTTP/1.1"},
        {"HTTP/0.9", "GET /v1/health HTTP/0.9\r\n\r\n", "HTTP/1.1 400", "not valid HTTP"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string answer = raw(row.bytes);
        EXPECT_EQ(answer.rfind(row.statusLine, 0), 0u) << answer.substr(0, 200);
        EXPECT_NE(answer.find(row.bodyPart), std::string::npos) << answer;
        // This holds for every row, the one that asked for keep-alive included: the server always
        // closes after such a request.
        EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
    }
    EXPECT_TRUE(engine.documentsSeen().empty());
    EXPECT_TRUE(healthy());
}

TEST_F(FrontEnd, ABodyAtTheLimitIsServed)
{
    velquora::http::ServerOptions options;
    options.bodyLimit = 4096;
    start(options);
    // Exactly 4096 bytes against a limit of 4096: the limit is the largest body that is served,
    // not the first one refused.
    auto result = client().post("/v1/execute", std::string(4096, 'x'));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(engine.documentsSeen().at(0).size(), 4096u);
}

TEST_F(FrontEnd, EveryRequestIsLoggedWithItsUserAndNeverAPassword)
{
    start();
    // The first three requests share this client, while the garbage below goes over a connection
    // of its own, so four lines are expected in all.
    auto c = client();
    c.post("/v1/execute", genParams("demo", "s3cret-pass"));
    c.post("/v1/query", "SELECT 1",
           {{"Authorization", dvk::testsupport::basicAuthorization("demo", "s3cret-pass")}});
    c.get("/v1/nowhere");
    raw("garbage\r\n\r\n");

    // Each request is logged once its answer is out, so lines of different connections may
    // come in either order.
    auto log = server->log();
    // Waits 100 times 10 ms at most, about a second, so a line that never comes makes the count
    // below fail instead of hanging the test.
    for (int i = 0; i < 100 && log.size() < 4; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        log = server->log();
    }
    ASSERT_EQ(log.size(), 4u);
    struct Row {
        const char* path;
        const char* method;
        int status;
        const char* user;
    };
    const Row rows[] = {
        {"/v1/execute", "POST", 200, "demo"},
        {"/v1/query", "POST", 200, "demo"},
        {"/v1/nowhere", "GET", 404, ""},
        {"", nullptr, 400, ""},  // garbage has no method or path to log
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        // Entries are found by path because their order is not fixed. This works only while each
        // request of the test uses a different path, the garbage standing for the empty one.
        auto entry = std::find_if(log.begin(), log.end(), [&](const auto& e) { return e.path == row.path; });
        ASSERT_NE(entry, log.end());
        if (row.method) {
            EXPECT_EQ(entry->method, row.method);
            EXPECT_EQ(entry->remote, "127.0.0.1");
        }
        EXPECT_EQ(entry->status, row.status);
        EXPECT_EQ(entry->user, row.user);
    }
    // Looks for the beginning of the password, so a line that gave away only part of it would fail
    // too. The command carried it in its document and the query in its header, so both ways in are
    // covered.
    for (const auto& entry : log) EXPECT_EQ(velquora::http::logLine(entry).find("s3cret"), std::string::npos);
}

TEST_F(FrontEnd, AKeptAliveConnectionServesManyRequests)
{
    start();
    auto c = client();
    for (int i = 0; i < 50; ++i) {
        auto result = c.post("/v1/execute", "x");
        // Ends the test at the first failure, as the status of a missing reply cannot be read and
        // the requests after it would say nothing new.
        ASSERT_TRUE(result) << "request " << i;
        ASSERT_EQ(result->status, 200);
    }
    // All 50 requests went over one connection; a server that closed after answering would have
    // made the client connect again.
    EXPECT_EQ(c.connections(), 1);
}

TEST_F(FrontEnd, ManyKeptAliveClientsAtOnceAreAllServed)
{
    // More clients than workers: each holds its connection between requests, never a worker.
    // A long idle limit makes a client that waits out another's idle connection plain to see.
    velquora::http::ServerOptions options;
    options.idleTimeout = std::chrono::seconds(30);
    start(options);
    constexpr int kClients = 24;
    std::vector<std::future<int>> done;
    // The async policy gives every client a thread of its own. With a deferred start they would
    // run one after another inside get(), and nothing would compete for the workers.
    for (int i = 0; i < kClients; ++i)
        done.push_back(std::async(std::launch::async, [this] {
            auto c = client();
            int ok = 0;
            for (int k = 0; k < 20; ++k) {
                auto result = c.post("/v1/execute", "x");
                ok += result && result->status == 200 ? 1 : 0;
            }
            return ok;
        }));
    const auto started = std::chrono::steady_clock::now();
    for (auto& f : done) EXPECT_EQ(f.get(), 20);
    // A client held up by another's idle connection would wait about 30 s, so finishing its 20
    // requests with the rest in under 15 s shows that none was. The margin is wide enough for a
    // slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, options.idleTimeout / 2);
}

TEST_F(FrontEnd, StoppingFinishesTheRequestsUnderWay)
{
    start();
    // Keeps the request inside the engine for 400 ms, long enough for stop() to be called while it
    // is still running.
    engine.delayMs = 400;
    // The request needs a thread of its own because this one has to call stop() in the meantime. A
    // reply that never arrives becomes -1, which cannot be mistaken for a status.
    auto pending = std::async(std::launch::async, [this] {
        auto result = client().post("/v1/execute", "x");
        return result ? result->status : -1;
    });
    while (engine.started == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The loop above has seen the engine start, so the request is truly under way here. Stopping
    // any earlier could turn it away at the door and prove nothing about work in progress.
    server->stop();
    EXPECT_EQ(pending.get(), 200);
    EXPECT_FALSE(healthy()) << "a stopped server takes no new requests";
}

TEST_F(FrontEnd, AReplyMadeInPiecesArrivesWholeAndTheConnectionGoesOn)
{
    // The first piece reaches the default gzip threshold (64 KiB), as the engine's pieces do.
    const std::string middle(300'000, 'x');
    // With its opening tag this piece has 70,012 bytes, over the 65,536 of the threshold. A
    // shorter one would leave the whole reply uncompressed, since only the first piece is
    // measured.
    const std::string first = "<DATAPACKET>" + std::string(70'000, 'y');
    engine.queryPieces = {first, middle, "</DATAPACKET>"};
    start();
    const dvk::testsupport::HttpHeaders login{
        {"Authorization", dvk::testsupport::basicAuthorization("u", "p")}};
    HttpTestClient kept = client();
    // The second round uses the same client, so a first reply whose end was marked wrongly would
    // spoil the one that follows it.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto reply = kept.post("/v1/query", "SELECT 1", login);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
        // The headers leave before the later pieces exist, so no Content-Length can be given and
        // the body has to be chunked.
        EXPECT_EQ(reply->header("transfer-encoding"), "chunked");
        EXPECT_EQ(reply->body, first + middle + "</DATAPACKET>");
    }

    // Offered gzip, the pieces go as one gzip stream that the client's inflater reads whole.
    dvk::testsupport::HttpHeaders gzip = login;
    gzip.emplace_back("Accept-Encoding", "gzip");
    auto zipped = kept.post("/v1/query", "SELECT 1", gzip);
    ASSERT_TRUE(zipped);
    EXPECT_EQ(zipped->header("content-encoding"), "gzip");
    // The middle piece alone has 300,000 bytes, so the compressed body must stay under 3,000. Only
    // compressing the later pieces along with the first can achieve that.
    EXPECT_LT(zipped->body.size(), middle.size() / 100);
    // The limit of 1,048,576 bytes leaves room for the 370,025 that the three pieces make
    // together.
    const auto inflated = dvk::transport::inflateGzip(zipped->body, 1u << 20);
    EXPECT_EQ(inflated.bytes, first + middle + "</DATAPACKET>");

    // A piece that fails after the status went out: the client must not see a whole reply.
    engine.failAfterPieces = true;
    // The 200 is already on its way and cannot be taken back, so the failure can be shown only by
    // leaving the body unfinished. The client then reports no reply at all instead of a shortened
    // packet that looks complete.
    EXPECT_FALSE(client().post("/v1/query", "SELECT 1", login));
    EXPECT_TRUE(healthy());
    bool logged = false;
    // The status sent was that of a success, so it is the outcome in the log that tells the
    // operator the reply broke off.
    for (const auto& entry : server->log()) logged |= entry.outcome == "handler-failed";
    EXPECT_TRUE(logged);
}

TEST(FrontEndSetup, FailuresToStartNameTheirCause)
{
    dvk::testsupport::TempDir dir;
    // The unnamed stream is closed at the end of the statement, so the text is on disk before the
    // server opens the file.
    std::ofstream(dir.file("not-a-cert.pem")) << "hello";
    StubEngine engine;
    velquora::http::ServerOptions tls;
    tls.tls = velquora::http::TlsFiles{dir.file("not-a-cert.pem"), dir.file("missing-key.pem")};
    try {
        // The files are read in the constructor, so bad ones are reported before a port is taken.
        // Both are unusable here, one by its content and one by its absence, and the message has
        // to name the certificate.
        velquora::http::HttpServer server(tls, velquora::http::engineRoutes(engine), [](const auto&) {});
        ADD_FAILURE() << "expected the TLS files to be refused";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("not-a-cert.pem"), std::string::npos) << e.what();
    }

    RunningServer first(engine);
    velquora::http::ServerOptions same;
    // The first server stays in scope and keeps its port until the test ends, so the second is
    // certain to find it in use.
    same.port = first.port();
    velquora::http::HttpServer second(same, velquora::http::engineRoutes(engine), [](const auto&) {});
    try {
        // Constructing the second server did no harm; the port is claimed only here, so this is
        // the call that has to throw, naming both host and port.
        second.bind();
        ADD_FAILURE() << "expected the port in use to be refused";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("127.0.0.1:" + std::to_string(first.port())), std::string::npos)
            << e.what();
    }
}

TEST_F(FrontEnd, LargeRepliesGoGzippedToClientsThatOfferIt)
{
    velquora::http::ServerOptions options;
    options.compressAbove = 1000;
    start(options);
    std::string packet = "<DATAPACKET Version=\"2.0\"><ROWDATA>";
    // Each row has at least 35 bytes, the Greek name taking 14 of them, so the packet is over
    // 7,000 bytes long and well past the threshold of 1,000.
    for (int i = 0; i < 200; ++i) packet += "<ROW ID=\"" + std::to_string(i) + "\" NAME=\"Πελάτης\"/>";
    packet += "</ROWDATA></DATAPACKET>";
    struct Row {
        const char* name;
        std::string reply;
        const char* acceptEncoding;
        bool gzipped;
    };
    const Row rows[] = {
        {"large, gzip offered", packet, "gzip", true},
        {"large, nothing offered", packet, nullptr, false},
        {"large, gzip refused", packet, "gzip;q=0", false},
        {"under the threshold", "<X/>", "gzip", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The server is already running, but no request is under way between rows, so the reply
        // can be changed without a race.
        engine.queryReply = row.reply;
        dvk::testsupport::HttpHeaders headers{{"Authorization", kDemoBasic}};
        // A null leaves the header out altogether, which is a different request from one that
        // sends it with a refusal.
        if (row.acceptEncoding != nullptr) headers.emplace_back("Accept-Encoding", row.acceptEncoding);
        const auto reply = client().post("/v1/query", "SELECT 1", headers);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
        if (row.gzipped) {
            EXPECT_EQ(reply->header("content-encoding"), "gzip");
            // Tells caches that the reply depends on this request header, so a gzipped copy is not
            // handed to a client that did not offer gzip.
            EXPECT_EQ(reply->header("vary"), "Accept-Encoding");
            EXPECT_LT(reply->body.size(), row.reply.size() / 4);
            // The body is compared byte for byte with a separate compression of the same reply.
            // This holds only while the server compresses with the same second argument, 1, and
            // the output contains nothing that varies, such as a time.
            EXPECT_EQ(reply->body, velquora::http::gzipBytes(row.reply, 1));
        } else {
            EXPECT_EQ(reply->header("content-encoding"), "");
            // The test client hands over the body as it came, without inflating it, so equality
            // here means that the server sent it plain.
            EXPECT_EQ(reply->body, row.reply);
        }
    }
}

}  // namespace
