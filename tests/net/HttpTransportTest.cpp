// The library's HTTP transport against the front end over loopback: addresses, the calls,
// TLS with a certificate of the test's own, and servers that vanish or misbehave.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "FakeServer.h"
#include "RunningServer.h"
#include "SelfSignedCertificate.h"
#include "StubEngine.h"
#include "dvk/transport/GzipBody.h"
#include "dvk/transport/HttpSessions.h"
#include "dvk/transport/HttpTransport.h"
#include "dvk/transport/TransportError.h"
#include "server/http/ReplyCompression.h"
#include "text/Error.h"

namespace {

using dvk::nettest::FakeServer;
using dvk::transport::FailureKind;
using dvk::transport::TransportError;
using Then = FakeServer::Then;
using dvk::nettest::RunningServer;
using dvk::nettest::StubEngine;
using dvk::transport::HttpAddress;
using dvk::transport::HttpOptions;
using dvk::transport::HttpTransport;

HttpOptions quick()
{
    HttpOptions options;
    options.healthTimeout = std::chrono::seconds(1);
    options.replyTimeout = std::chrono::seconds(2);
    return options;
}

HttpAddress loopback(int port, bool tls = false)
{
    return HttpAddress{tls, "127.0.0.1", port, ""};
}

std::string failureOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const dvk::Error& e) {
        return e.what();
    }
    return "(no failure)";
}

struct Outcome {
    std::string text;  // the reply, or the failure's text
    FailureKind kind = FailureKind::None;
};

Outcome outcomeOf(const std::function<std::string()>& call)
{
    try {
        return {call(), FailureKind::None};
    } catch (const TransportError& e) {
        return {e.what(), e.failure()};
    }
}

bool contains(const std::string& text, std::string_view part)
{
    return text.find(part) != std::string::npos;
}

// A query's reply as it comes in pieces, joined; pieces counts them.
std::string queryInPieces(HttpTransport& transport, const std::string& sql, int* pieces = nullptr)
{
    std::string joined;
    transport.queryInPieces(sql, "demo", "demo", [&](std::string_view piece) {
        joined += piece;
        if (pieces) ++*pieces;
    });
    return joined;
}

TEST(HttpAddress, ReadsEveryFormOfServerName)
{
    struct Row {
        const char* name;
        const char* server;
        std::optional<std::string> origin;
        const char* prefix = "";
    };
    const Row rows[] = {
        {"host", "vq.example", "http://vq.example:8444"},
        {"host and port", "vq.example:9000", "http://vq.example:9000"},
        {"http URL", "http://10.0.0.5", "http://10.0.0.5:8444"},
        {"https URL with port", "HTTPS://vq.example:443/", "https://vq.example:443"},
        {"URL with a prefix", "https://vq.example/velquora/", "https://vq.example:8444", "/velquora"},
        {"IPv6", "[::1]:9000", "http://[::1]:9000"},
        {"IPv6 URL without port", "http://[::1]", "http://[::1]:8444"},
        {"empty host", "http://:80", std::nullopt},
        {"bare IPv6 is ambiguous", "::1", std::nullopt},
        {"another scheme", "ftp://vq.example", std::nullopt},
        {"credentials in the URL", "http://demo:demo@vq.example", std::nullopt},
        {"a query", "http://vq.example/?x=1", std::nullopt},
        {"port out of range", "vq.example:70000", std::nullopt},
        {"port not a number", "vq.example:http", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto address = dvk::transport::parseHttpAddress(row.server, 8444);
        ASSERT_EQ(address.has_value(), row.origin.has_value());
        if (address) {
            EXPECT_EQ(address->origin(), *row.origin);
            EXPECT_EQ(address->prefix, row.prefix);
        }
    }
}

TEST(HttpTransport, CallsReachTheEngineAsSent)
{
    StubEngine engine;
    RunningServer server(engine);
    HttpTransport transport(loopback(server.port()), quick());
    transport.checkHealth();

    const std::string document = "<VLQCOMMAND>\xE1\xE2</VLQCOMMAND>";  // Windows-1253 bytes go as they are
    EXPECT_EQ(transport.execute(document), engine.executeReply);
    EXPECT_EQ(transport.query("SELECT 'ά'", "χρήστης", "κωδ:ικός"), engine.queryReply);
    ASSERT_EQ(engine.documentsSeen().size(), 1u);
    EXPECT_EQ(engine.documentsSeen()[0], document);
    EXPECT_EQ(engine.queries.at(0), "SELECT 'ά'");
    EXPECT_EQ(engine.users.at(0), "χρήστης");
    EXPECT_EQ(engine.passwords.at(0), "κωδ:ικός");

    engine.queryReply = "Invalid user name or password";
    EXPECT_EQ(transport.query("SELECT 1", "demo", "wrong"), "Invalid user name or password");
    EXPECT_NE(failureOf([&] { transport.query("SELECT 1", "de:mo", "x"); }).find("':'"), std::string::npos);
    EXPECT_EQ(transport.describe(), "http://127.0.0.1:" + std::to_string(server.port()));
}

TEST(HttpTransport, LargeRepliesArriveGzippedAndReadAsSent)
{
    StubEngine engine;
    velquora::http::ServerOptions options;
    options.compressAbove = 1000;
    RunningServer server(engine, options);
    std::string packet = "<DATAPACKET Version=\"2.0\"><ROWDATA>";
    for (int i = 0; i < 5000; ++i) packet += "<ROW ID=\"" + std::to_string(i) + "\" NAME=\"Πελάτης\"/>";
    packet += "</ROWDATA></DATAPACKET>";
    engine.queryReply = packet;
    engine.executeReply = "<REPLY OK=\"1\"/>";
    HttpOptions limited = quick();
    limited.maxReplyBytes = packet.size();  // the limit holds the inflated reply, at its edge
    HttpTransport transport(loopback(server.port()), limited);
    EXPECT_EQ(transport.query("SELECT 1", "demo", "demo"), packet);
    EXPECT_EQ(transport.execute("x"), engine.executeReply);
    // In pieces as it inflates, never the whole reply at once.
    int pieces = 0;
    EXPECT_EQ(queryInPieces(transport, "SELECT 1", &pieces), packet);
    EXPECT_GT(pieces, 1);

    limited.maxReplyBytes = packet.size() - 1;
    HttpTransport tight(loopback(server.port()), limited);
    EXPECT_NE(failureOf([&] { tight.query("SELECT 1", "demo", "demo"); }).find("larger than the limit"),
              std::string::npos);
    EXPECT_NE(failureOf([&] { queryInPieces(tight, "SELECT 1"); }).find("larger than the limit"),
              std::string::npos);

    // Uncompressed, in the pieces it arrives in; an error text of the engine's comes whole.
    velquora::http::ServerOptions plainOptions;
    plainOptions.compressAbove = packet.size() + 1;
    RunningServer plain(engine, plainOptions);
    HttpTransport uncompressed(loopback(plain.port()), quick());
    pieces = 0;
    EXPECT_EQ(queryInPieces(uncompressed, "SELECT 1", &pieces), packet);
    EXPECT_GT(pieces, 1);
    engine.queryReply = "Invalid user name or password";
    pieces = 0;
    EXPECT_EQ(queryInPieces(uncompressed, "SELECT 1", &pieces), engine.queryReply);
    EXPECT_EQ(pieces, 1);
}

// A reply that breaks off after pieces of it went on is an error, and is not asked for again:
// its start must not be taken twice.
TEST(HttpTransport, AQueryReplyBrokenOffInPiecesIsAnErrorAndNotSentAgain)
{
    FakeServer breaksOff([](int socket, const std::string&, int) {
        FakeServer::sendAll(socket,
                            "HTTP/1.1 200 OK\r\nContent-Type: application/xml; charset=utf-8\r\n"
                            "Content-Length: 100000\r\n\r\n<DATAPACKET>" +
                                std::string(40000, ' '));
        return Then::Close;
    });
    HttpTransport transport(loopback(breaksOff.port()), quick());
    std::string taken;
    const Outcome outcome = outcomeOf([&] {
        transport.queryInPieces("SELECT 1", "demo", "demo", [&](std::string_view piece) { taken += piece; });
        return std::string();
    });
    EXPECT_EQ(outcome.kind, FailureKind::Unreachable) << outcome.text;
    EXPECT_EQ(breaksOff.requests(), 1);
    EXPECT_EQ(taken.rfind("<DATAPACKET>", 0), 0u);
    EXPECT_LT(taken.size(), 100000u);
}

// The gzip member with its trailer's inflated size (the last four bytes) replaced.
std::string withTrailerSize(std::string gz, std::uint32_t size)
{
    for (std::size_t i = 0; i < 4; ++i) gz[gz.size() - 4 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    return gz;
}

TEST(GzipBody, InflatesOneWholeMemberWithinTheLimit)
{
    const std::string text = "<ROW NAME=\"Πελάτης\"/>" + std::string(100000, 'x');
    const std::string gz = velquora::http::gzipBytes(text, 6);
    using dvk::transport::InflateFailure;
    struct Row {
        const char* name;
        std::string bytes;
        std::uint64_t limit;
        InflateFailure failure;
    };
    const Row rows[] = {
        {"whole", gz, text.size(), InflateFailure::None},
        {"one byte over the limit", gz, text.size() - 1, InflateFailure::TooLarge},
        {"cut short", gz.substr(0, gz.size() / 2), text.size(), InflateFailure::Corrupt},
        {"trailer missing", gz.substr(0, gz.size() - 4), text.size(), InflateFailure::Corrupt},
        {"bytes after the member", gz + "junk", text.size(), InflateFailure::Corrupt},
        {"not gzip", text, text.size(), InflateFailure::Corrupt},
        {"empty", "", text.size(), InflateFailure::Corrupt},
        // The trailer's size is only a first guess at the room needed, never trusted.
        {"trailer says 4 GiB", withTrailerSize(gz, 0xFFFFFFFFu), text.size(), InflateFailure::Corrupt},
        {"trailer says 1 byte", withTrailerSize(gz, 1), text.size(), InflateFailure::Corrupt},
    };
    // The same bytes as they arrive off the wire, in pieces of any size.
    const auto inPieces = [](std::string_view bytes, std::uint64_t limit, std::size_t width) {
        dvk::transport::GzipPieces pieces(limit);
        std::string joined;
        for (std::size_t at = 0; at < bytes.size(); at += width)
            if (!pieces.feed(bytes.substr(at, width), [&](std::string_view piece) { joined += piece; }))
                return dvk::transport::Inflated{pieces.failure(), {}};
        if (!pieces.ended()) return dvk::transport::Inflated{InflateFailure::Corrupt, {}};
        return dvk::transport::Inflated{InflateFailure::None, joined};
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto inflated = dvk::transport::inflateGzip(row.bytes, row.limit);
        EXPECT_EQ(inflated.failure, row.failure);
        if (row.failure == InflateFailure::None) {
            EXPECT_EQ(inflated.bytes, text);
        }
        for (const std::size_t width :
             {std::size_t{1}, std::size_t{7}, std::size_t{4096}, row.bytes.size() + 1}) {
            const auto piecewise = inPieces(row.bytes, row.limit, width);
            EXPECT_EQ(piecewise.failure, row.failure) << width << " bytes at a time";
            EXPECT_EQ(piecewise.bytes, inflated.bytes) << width << " bytes at a time";
        }
    }
}

TEST(HttpTransport, AConnectionTheServerClosedWhileIdleIsOpenedAgain)
{
    StubEngine engine;
    velquora::http::ServerOptions options;
    options.idleTimeout = std::chrono::seconds(1);
    RunningServer server(engine, options);
    HttpTransport transport(loopback(server.port()), quick());
    EXPECT_EQ(transport.execute("x"), engine.executeReply);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(transport.execute("x"), engine.executeReply);
    EXPECT_EQ(transport.query("SELECT 1", "demo", "demo"), engine.queryReply);
}

TEST(HttpTransport, OneKeptAliveConnectionAndOneRoundTripPerCall)
{
    FakeServer keeping([](int socket, const std::string& request, int) {
        const bool health = request.starts_with("GET /v1/health ");
        FakeServer::sendAll(
            socket,
            FakeServer::answer(200, health ? "text/plain; charset=utf-8" : "application/xml; charset=utf-8",
                               health ? "OK" : "<R/>"));
        return Then::KeepOpen;
    });
    auto transport = dvk::transport::openHttpTransport(keeping.url(), 8444, quick());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(transport->execute("<VLQCOMMAND/>"), "<R/>");
        EXPECT_EQ(transport->query("SELECT 1", "demo", "demo"), "<R/>");
    }
    EXPECT_EQ(keeping.requests(), 7) << "the health check once, then the calls alone";
    EXPECT_EQ(keeping.connections(), 1);
}

// A reconnect to the same server reuses the link a closed connection left open: no new
// connection, no second health request; a link the server closed meanwhile is not reused.
TEST(HttpTransport, AReconnectOnAKeptAliveLinkAsksNoHealthAgain)
{
    StubEngine engine;
    velquora::http::ServerOptions serverOptions;
    serverOptions.idleTimeout = std::chrono::milliseconds(300);
    RunningServer server(engine, serverOptions);
    // Every new link is checked first, so health requests count the links opened. The server
    // logs a request just after its reply has gone: give the count a moment to reach `n`.
    const auto healthRequests = [&](long n) {
        long count = 0;
        for (int tries = 0; tries < 100; ++tries) {
            const auto log = server.log();
            count = std::count_if(log.begin(), log.end(),
                                  [](const auto& entry) { return entry.path == "/v1/health"; });
            if (count >= n) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return count;
    };
    dvk::transport::HttpSessions sessions;
    const std::string url = "http://" + server.hostPort();
    const auto connectAndQuery = [&](HttpOptions options) {
        auto transport = dvk::transport::openHttpTransport(url, 8444, options, sessions);
        EXPECT_EQ(transport->query("SELECT 1", "demo", "demo"), engine.queryReply);
    };
    for (int i = 0; i < 3; ++i) connectAndQuery(quick());
    EXPECT_EQ(healthRequests(1), 1) << "one health request on one link, then the queries";

    HttpOptions other = quick();
    other.maxReplyBytes = 1000;
    connectAndQuery(other);
    EXPECT_EQ(healthRequests(2), 2) << "other options: a link of its own, checked";

    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // the server closes idle links
    connectAndQuery(quick());
    EXPECT_EQ(healthRequests(3), 3) << "a closed link: health asked again on a new one";

    // Two at once never share a link.
    auto first = dvk::transport::openHttpTransport(url, 8444, quick(), sessions);
    auto second = dvk::transport::openHttpTransport(url, 8444, quick(), sessions);
    EXPECT_NE(first, second);
    EXPECT_EQ(healthRequests(4), 4);
}

TEST(HttpTransport, AServerThatGoesAwayMidCallGivesAnErrorAndTheNextCallReconnects)
{
    StubEngine engine;
    std::unique_ptr<HttpTransport> transport;
    int port = 0;
    {
        FakeServer dying(FakeServer::Act::CloseAfterRequest);
        port = dying.port();
        transport = std::make_unique<HttpTransport>(loopback(port), quick());
        const Outcome failure = outcomeOf([&] { return transport->execute("<VLQCOMMAND/>"); });
        EXPECT_TRUE(contains(failure.text,
                             "No reply from the Velquora server at http://127.0.0.1:" + std::to_string(port)))
            << failure.text;
        EXPECT_EQ(failure.kind, FailureKind::Unreachable);
        EXPECT_EQ(dying.requests(), 1) << "a command is never sent twice: it may have been carried out";
    }
    EXPECT_TRUE(contains(failureOf([&] { transport->execute("x"); }), "cannot connect"))
        << "nobody listens now";
    RunningServer back(engine, {}, port);
    EXPECT_EQ(transport->execute("x"), engine.executeReply);
}

// A kept-alive connection that dies after the request went: a command may have been carried
// out and is not sent again, unless its idempotency key makes a repeat harmless; a query only
// reads and goes once more.
TEST(HttpTransport, AfterAKeptAliveConnectionBreaksOnlyAQueryOrAKeyedCommandIsSentAgain)
{
    struct Row {
        const char* name;
        std::function<std::string(HttpTransport&)> call;
        int requestsAfterHealth;
        bool fails;
    };
    const Row rows[] = {
        {"a command", [](HttpTransport& t) { return t.execute("<VLQCOMMAND/>"); }, 1, true},
        {"a query", [](HttpTransport& t) { return t.query("SELECT 1", "demo", "demo"); }, 2, false},
        {"a command with an idempotency key",
         [](HttpTransport& t) {
             return t.execute(
                 "<VLQCOMMAND><ACTDEF><ACTDATA ACTION=\"DM_INSERT\" IDEMPOTENCYKEY=\"k1\"/>"
                 "</ACTDEF></VLQCOMMAND>");
         },
         2, false},
        {"a command with an empty key",
         [](HttpTransport& t) {
             return t.execute(
                 "<VLQCOMMAND><ACTDEF><ACTDATA ACTION=\"DM_INSERT\" "
                 "IDEMPOTENCYKEY=\"\"/></ACTDEF></VLQCOMMAND>");
         },
         1, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeServer dropsTheSecond([](int socket, const std::string&, int number) {
            if (number == 2) return Then::Close;  // read it whole, answer nothing
            FakeServer::sendAll(socket, FakeServer::answer(200, "application/xml; charset=utf-8", "<R/>"));
            return Then::KeepOpen;
        });
        HttpTransport transport(loopback(dropsTheSecond.port()), quick());
        transport.checkHealth();
        const Outcome outcome = outcomeOf([&] { return row.call(transport); });
        EXPECT_EQ(dropsTheSecond.requests(), 1 + row.requestsAfterHealth);
        EXPECT_EQ(outcome.kind != FailureKind::None, row.fails) << outcome.text;
        if (!row.fails) {
            EXPECT_EQ(outcome.text, "<R/>");
        }
    }
}

// A keyed command whose reply does not come in time goes once more; one without a key is left
// to the caller.
TEST(HttpTransport, AKeyedCommandWhoseReplyTimesOutIsSentOnceMore)
{
    const std::string keyed =
        "<VLQCOMMAND><ACTDEF><ACTDATA ACTION=\"DM_INSERT\" IDEMPOTENCYKEY=\"k2\"/></ACTDEF></VLQCOMMAND>";
    for (const bool withKey : {true, false}) {
        SCOPED_TRACE(withKey ? "with a key" : "without a key");
        FakeServer slowFirst([](int socket, const std::string&, int number) {
            if (number == 2) return Then::KeepOpen;  // the first command: no answer at all
            FakeServer::sendAll(socket, FakeServer::answer(200, "application/xml; charset=utf-8", "<R/>"));
            return Then::KeepOpen;
        });
        HttpOptions options = quick();
        options.replyTimeout = std::chrono::milliseconds(300);
        HttpTransport transport(loopback(slowFirst.port()), options);
        transport.checkHealth();
        const Outcome outcome =
            outcomeOf([&] { return transport.execute(withKey ? keyed : "<VLQCOMMAND/>"); });
        EXPECT_EQ(slowFirst.requests(), withKey ? 3 : 2);
        EXPECT_EQ(outcome.kind != FailureKind::None, !withKey) << outcome.text;
    }
}

// An answer counts only with status 200 and the type the protocol gives its body.
TEST(HttpTransport, WhatIsNotAVelquoraReplyNeverPassesForSuccess)
{
    const std::string gzipHead =
        "HTTP/1.1 200 OK\r\nContent-Type: application/xml; charset=utf-8\r\n"
        "Content-Encoding: gzip\r\nContent-Length: 4\r\n\r\n\x1f\x8b\x08\x01";
    struct Row {
        const char* name;
        std::string answer;
        FailureKind kind;
        std::vector<const char*> textParts;
    };
    const Row rows[] = {
        {"an HTML page with 200",
         FakeServer::answer(200, "text/html", "<html><body>Welcome</body></html>"),
         FailureKind::Unreachable,
         {"status 200", "Content-Type text/html", "not a Velquora reply"}},
        {"a proxy's error page",
         FakeServer::answer(502, "text/html", "<html></html>"),
         FailureKind::Unreachable,
         {"status 502", "text/html"}},
        {"no type",
         "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n<X/>",
         FailureKind::Unreachable,
         {"no Content-Type"}},
        {"markup sent as text",
         FakeServer::answer(200, "text/plain; charset=utf-8", "<html/>"),
         FailureKind::Unreachable,
         {"text/plain"}},
        {"another charset",
         FakeServer::answer(200, "application/xml; charset=iso-8859-7", "<X/>"),
         FailureKind::Unreachable,
         {"iso-8859-7"}},
        {"an encoded body", gzipHead, FailureKind::Unreachable, {"Content-Encoding gzip"}},
        {"an empty success",
         FakeServer::answer(200, "text/plain; charset=utf-8", ""),
         FailureKind::Unreachable,
         {"no text"}},
        {"the front end's own refusal",
         FakeServer::answer(413, "text/plain; charset=utf-8", "Too big."),
         FailureKind::Refused,
         {"Too big."}},
        {"an XML reply",
         FakeServer::answer(200, "application/xml; charset=UTF-8", "<X/>"),
         FailureKind::None,
         {"<X/>"}},
        {"an error text of the engine's",
         FakeServer::answer(200, "text/plain;charset=\"utf-8\"", "Wrong"),
         FailureKind::None,
         {"Wrong"}},
        {"text sent as XML",
         FakeServer::answer(200, "application/xml; charset=utf-8", "Welcome"),
         FailureKind::Unreachable,
         {"status 200", "not a Velquora reply"}},
        {"a reply ended only by the connection's close",
         "HTTP/1.1 200 OK\r\nContent-Type: application/xml; charset=utf-8\r\n\r\n<X/>",
         FailureKind::Unreachable,
         {"cut short"}},
        {"an empty reply ended only by the connection's close",
         "HTTP/1.1 200 OK\r\nContent-Type: application/xml; charset=utf-8\r\n\r\n",
         FailureKind::Unreachable,
         {"cut short"}},
        {"an empty XML reply",
         FakeServer::answer(200, "application/xml; charset=utf-8", ""),
         FailureKind::Unreachable,
         {"no text"}},
        {"a plain web server's 404",
         FakeServer::answer(404, "text/plain; charset=utf-8", "Not Found"),
         FailureKind::Unreachable,
         {"status 404", "not a Velquora reply"}},
    };
    // A command's reply, and a query's taken whole or in pieces as it comes: the same verdict.
    const std::function<std::string(HttpTransport&)> calls[] = {
        [](HttpTransport& t) { return t.execute("x"); },
        [](HttpTransport& t) { return t.query("SELECT 1", "demo", "demo"); },
        [](HttpTransport& t) { return queryInPieces(t, "SELECT 1"); },
    };
    for (const auto& row : rows) {
        for (std::size_t call = 0; call < std::size(calls); ++call) {
            SCOPED_TRACE(std::string(row.name) + ", call " + std::to_string(call));
            FakeServer odd(FakeServer::Act::Answer, row.answer);
            HttpTransport transport(loopback(odd.port()), quick());
            const Outcome outcome = outcomeOf([&] { return calls[call](transport); });
            EXPECT_EQ(outcome.kind, row.kind) << outcome.text;
            for (const char* part : row.textParts) EXPECT_TRUE(contains(outcome.text, part)) << outcome.text;
            if (row.kind != FailureKind::None) {
                EXPECT_NE(outcome.text.front(), '<');
            }
        }
    }
}

// A refusal's code and the request id reach the caller; the engine's refusal is its reply as
// with status 200, the front end's own a failure of the call, as before codes.
TEST(HttpTransport, RefusalsCarryTheirCodeAndTheRequestId)
{
    auto coded = [](int status, const std::string& code, const std::string& by, const std::string& id) {
        const std::string body = "Refused here";
        return "HTTP/1.1 " + std::to_string(status) +
               " X\r\nContent-Type: text/plain; charset=utf-8\r\nVelquora-Error: " + code +
               "\r\nVelquora-Refused-By: " + by + "\r\nVelquora-Request-Id: " + id +
               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    struct Row {
        const char* name;
        std::string answer;
        FailureKind kind;
        const char* code;
        const char* requestId;
    };
    const Row rows[] = {
        {"the engine's refusal", coded(401, "bad_credentials", "engine", "r-1"), FailureKind::None,
         "bad_credentials", "r-1"},
        {"the front end's refusal", coded(503, "busy", "server", "r-2"), FailureKind::Refused, "busy", "r-2"},
        {"a code no table has yet", coded(422, "some_new_code", "engine", "r-3"), FailureKind::None,
         "some_new_code", "r-3"},
        {"a forged code is dropped", coded(422, std::string(100, 'x'), "engine", "r\x01"),
         FailureKind::Refused, "", ""},
        {"a success", FakeServer::answer(200, "application/xml; charset=utf-8", "<X/>"), FailureKind::None,
         "", ""},
    };
    for (const auto& row : rows) {
        for (int call = 0; call < 3; ++call) {
            SCOPED_TRACE(std::string(row.name) + ", call " + std::to_string(call));
            FakeServer odd(FakeServer::Act::Answer, row.answer);
            HttpTransport transport(loopback(odd.port()), quick());
            dvk::transport::AnswerNote note;
            FailureKind kind = FailureKind::None;
            try {
                std::string whole;
                if (call == 0) whole = transport.execute("x", note);
                if (call == 1) whole = transport.query("SELECT 1", "demo", "demo", note);
                if (call == 2)
                    transport.queryInPieces(
                        "SELECT 1", "demo", "demo", [&](std::string_view piece) { whole += piece; }, note);
                EXPECT_FALSE(whole.empty());
            } catch (const TransportError& e) {
                kind = e.failure();
                note = e.note();
            }
            EXPECT_EQ(kind, row.kind);
            EXPECT_EQ(note.errorCode, row.code);
            EXPECT_EQ(note.requestId, row.requestId);
        }
    }
}

// Hostile or mistyped names are refused before any lookup, however long.
TEST(HttpTransport, AServerNameNoHostCanHaveIsRefusedBeforeAnyLookup)
{
    struct Row {
        const char* name;
        std::string server;
        const char* reasonPart;
    };
    const Row rows[] = {
        {"30,000 bytes", std::string(30000, 'a'), "30000 bytes long"},
        {"one byte over a DNS name", std::string(254, 'a') + ":8444", "254 bytes long"},
        {"a URL with a huge host", "https://" + std::string(100000, 'b') + "/x", "100000 bytes long"},
        {"a blank", "vq example", "the character"},
        {"a control byte",
         "vq\x01"
         "example",
         "\\x01"},
        {"not ASCII", "\xCE\xB1.example", "xn--"},
        {"not an address at all", "ftp://127.0.0.1", "Not a Velquora server address"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto started = std::chrono::steady_clock::now();
        const Outcome outcome = outcomeOf([&] {
            dvk::transport::openHttpTransport(row.server, 8444, quick());
            return std::string();
        });
        EXPECT_EQ(outcome.kind, FailureKind::Setting) << outcome.text;
        EXPECT_TRUE(contains(outcome.text, row.reasonPart)) << outcome.text;
        EXPECT_LT(outcome.text.size(), 400u) << "the name is cut short in the message";
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
    }
    EXPECT_EQ(dvk::transport::hostNameProblem(std::string(253, 'a')), std::nullopt);
    EXPECT_EQ(dvk::transport::hostNameProblem("fe80::1%eth0"), std::nullopt);
    EXPECT_EQ(dvk::transport::hostNameProblem("build_host.lan"), std::nullopt);
}

// A reply too large or too slow ends the call at the limit, announced or chunked, instead
// of taking the caller's memory or time.
TEST(HttpTransport, RepliesAreHeldToTheSizeAndTimeLimits)
{
    constexpr std::size_t kLimit = 1 << 20;
    const auto chunked = [](int socket, const std::string&, int) {
        FakeServer::sendAll(socket,
                            "HTTP/1.1 200 OK\r\nContent-Type: application/xml; charset=utf-8\r\n"
                            "Transfer-Encoding: chunked\r\n\r\n");
        const std::string chunk = "10000\r\n" + std::string(0x10000, '<') + "\r\n";
        for (int i = 0; i < 64 && FakeServer::sendAll(socket, chunk); ++i) {
        }
        return Then::Close;
    };
    const auto announced = [](int socket, const std::string&, int) {
        FakeServer::sendAll(socket,
                            "HTTP/1.1 200 OK\r\nContent-Type: application/xml; charset=utf-8\r\n"
                            "Content-Length: 314572800\r\n\r\n<");
        return Then::Close;
    };
    // A few kilobytes on the wire that would inflate to 64 MiB.
    const auto bomb = [](int socket, const std::string&, int) {
        const std::string body = velquora::http::gzipBytes(std::string(std::size_t{64} << 20, '<'), 9);
        FakeServer::sendAll(socket,
                            "HTTP/1.1 200 OK\r\nContent-Type: application/xml; charset=utf-8\r\n"
                            "Content-Encoding: gzip\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body);
        return Then::Close;
    };
    const auto unannounced = [](int socket, const std::string&, int) {
        FakeServer::sendAll(socket,
                            "HTTP/1.1 200 OK\r\nContent-Type: application/xml; charset=utf-8\r\n"
                            "Connection: close\r\n\r\n");
        const std::string block(0x10000, '<');
        for (int i = 0; i < 64 && FakeServer::sendAll(socket, block); ++i) {
        }
        return Then::Close;
    };
    // A 1000-byte reply announced, then one byte of it every `pause`, `bytes` times.
    const auto slowBody = [](int bytes, std::chrono::milliseconds pause) {
        return [bytes, pause](int socket, const std::string&, int) {
            FakeServer::sendAll(socket,
                                "HTTP/1.1 200 OK\r\nContent-Type: application/xml; charset=utf-8\r\n"
                                "Content-Length: 1000\r\n\r\n");
            for (int i = 0; i < bytes && FakeServer::sendAll(socket, "<"); ++i)
                std::this_thread::sleep_for(pause);
            return Then::Close;
        };
    };
    // One byte a second after the head: never stalled, never done.
    const auto trickle = slowBody(20, std::chrono::milliseconds(1000));
    // One byte every three seconds: under the stall limit.
    const auto stall = slowBody(10, std::chrono::milliseconds(3000));
    struct Row {
        const char* name;
        FakeServer::Script script;
        std::chrono::milliseconds replyTimeout;
        std::chrono::seconds stallTimeout;
        const char* reasonPart;
    };
    const Row rows[] = {
        {"chunked beyond the limit", chunked, std::chrono::seconds(10), std::chrono::seconds(30),
         "larger than"},
        {"gzip that inflates beyond the limit", bomb, std::chrono::seconds(10), std::chrono::seconds(30),
         "larger than"},
        {"300 MiB announced", announced, std::chrono::seconds(10), std::chrono::seconds(30), "larger than"},
        // Neither length nor chunks: refused at its head, before a byte is taken.
        {"unannounced beyond the limit", unannounced, std::chrono::seconds(10), std::chrono::seconds(30),
         "cut short"},
        {"a trickle past the whole-reply timeout", trickle, std::chrono::seconds(2), std::chrono::seconds(30),
         "within 2 s"},
        {"a stall within the timeout", stall, std::chrono::seconds(30), std::chrono::seconds(2), "stalled"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeServer hostile(row.script);
        HttpOptions options = quick();
        options.maxReplyBytes = kLimit;
        options.replyTimeout = row.replyTimeout;
        options.stallTimeout = row.stallTimeout;
        HttpTransport transport(loopback(hostile.port()), options);
        for (const bool inPieces : {false, true}) {
            // Time limits are libcurl's whichever way the body goes; size limits are counted
            // apart for a body taken in pieces.
            if (inPieces && std::string_view(row.reasonPart) != "larger than" &&
                std::string_view(row.reasonPart) != "cut short")
                continue;
            SCOPED_TRACE(inPieces ? "in pieces" : "whole");
            const auto started = std::chrono::steady_clock::now();
            std::size_t taken = 0;
            const Outcome outcome = outcomeOf([&] {
                if (!inPieces) return transport.query("SELECT 1", "demo", "demo");
                transport.queryInPieces("SELECT 1", "demo", "demo",
                                        [&](std::string_view piece) { taken += piece.size(); });
                return std::string();
            });
            EXPECT_EQ(outcome.kind, FailureKind::Unreachable) << outcome.text;
            EXPECT_TRUE(contains(outcome.text, row.reasonPart)) << outcome.text;
            EXPECT_LE(taken, kLimit);
            // libcurl judges speed over the last few seconds, so a stall shows a little late.
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(12));
        }
    }
}

TEST(HttpTransport, ConnectingNeedsAHealthyServerWithinTheTimeLimit)
{
    FakeServer silent(FakeServer::Act::Silence);
    FakeServer unhealthy(FakeServer::Act::Answer, "HTTP/1.1 503 Busy\r\nContent-Length: 4\r\n\r\nBusy");
    FakeServer plainWeb(FakeServer::Act::Answer,
                        "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\n"
                        "Content-Length: 9\r\n\r\nNot Found");
    int nobody = 0;
    {
        FakeServer gone(FakeServer::Act::Silence);
        nobody = gone.port();
    }
    struct Row {
        const char* name;
        std::string server;
        FailureKind kind;
        const char* reasonPart;
    };
    const Row rows[] = {
        {"nobody listens", "127.0.0.1:" + std::to_string(nobody), FailureKind::Unreachable, "cannot connect"},
        {"no answer", "127.0.0.1:" + std::to_string(silent.port()), FailureKind::Unreachable,
         "no complete answer within 1 s"},
        {"not healthy", "127.0.0.1:" + std::to_string(unhealthy.port()), FailureKind::Refused,
         "HTTP status 503"},
        {"a name that does not resolve", "vq.invalid", FailureKind::Unreachable, "does not resolve"},
        {"a plain web server", "127.0.0.1:" + std::to_string(plainWeb.port()), FailureKind::Unreachable,
         "not a Velquora server"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto started = std::chrono::steady_clock::now();
        const Outcome outcome = outcomeOf([&] {
            dvk::transport::openHttpTransport(row.server, 8444, quick());
            return std::string();
        });
        EXPECT_EQ(outcome.kind, row.kind) << outcome.text;
        EXPECT_TRUE(contains(outcome.text, row.reasonPart)) << outcome.text;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
    }
}

TEST(HttpTransport, HttpsTrustsTheCertificateNamedForIt)
{
    dvk::testsupport::SelfSignedCertificate certificate;
    StubEngine engine;
    velquora::http::ServerOptions options;
    options.tls = velquora::http::TlsFiles{certificate.certificate(), certificate.key()};
    RunningServer server(engine, options);
    const std::string url = "https://127.0.0.1:" + std::to_string(server.port());

    HttpOptions trusting = quick();
    trusting.caFile = certificate.certificate();
    auto transport = dvk::transport::openHttpTransport(url, 8444, trusting);
    EXPECT_EQ(transport->query("SELECT 1", "demo", "demo"), engine.queryReply);
    EXPECT_EQ(engine.passwords.at(0), "demo");

    struct Row {
        const char* name;
        std::string server;
        std::string caFile;
        FailureKind kind;
        const char* reasonPart;
    };
    const Row rows[] = {
        {"a certificate nobody vouches for", url, "", FailureKind::Tls, "not trusted"},
        {"an unreadable CA file", url, certificate.key() + ".missing", FailureKind::Setting, "CA file"},
        {"plain HTTP to a TLS port", "http://127.0.0.1:" + std::to_string(server.port()), "",
         FailureKind::Unreachable, "not available"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HttpOptions options2 = quick();
        options2.caFile = row.caFile;
        // Each row fails at once; a loaded machine may still need more than a second to get there.
        options2.healthTimeout = std::chrono::seconds(10);
        const Outcome outcome = outcomeOf([&] {
            dvk::transport::openHttpTransport(row.server, 8444, options2);
            return std::string();
        });
        EXPECT_EQ(outcome.kind, row.kind) << outcome.text;
        EXPECT_TRUE(contains(outcome.text, row.reasonPart)) << outcome.text;
    }
}

}  // namespace
