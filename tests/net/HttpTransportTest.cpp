// The library's HTTP transport against the front end over loopback: addresses, the calls,
// TLS with a certificate of the test's own, and servers that vanish or misbehave.
#include <gtest/gtest.h>

#include <thread>

#include "FakeServer.h"
#include "RunningServer.h"
#include "SelfSignedCertificate.h"
#include "StubEngine.h"
#include "dvk/transport/HttpTransport.h"
#include "text/Error.h"

namespace {

using dvk::nettest::FakeServer;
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

TEST(HttpTransport, AServerThatGoesAwayMidCallGivesAnErrorAndTheNextCallReconnects)
{
    StubEngine engine;
    std::unique_ptr<HttpTransport> transport;
    int port = 0;
    {
        FakeServer dying(FakeServer::Act::CloseAfterRequest);
        port = dying.port();
        transport = std::make_unique<HttpTransport>(loopback(port), quick());
        const std::string failure = failureOf([&] { transport->execute("<VLQCOMMAND/>"); });
        EXPECT_NE(
            failure.find("No reply from the Velquora server at http://127.0.0.1:" + std::to_string(port)),
            std::string::npos)
            << failure;
        EXPECT_EQ(dying.requests(), 1) << "a command is never sent twice: it may have been carried out";
    }
    EXPECT_NE(failureOf([&] { transport->execute("x"); }).find("cannot connect"), std::string::npos)
        << "nobody listens now";
    RunningServer back(engine, {}, port);
    EXPECT_EQ(transport->execute("x"), engine.executeReply);
}

TEST(HttpTransport, WhatIsNotAVelquoraReplyNeverPassesForSuccess)
{
    struct Row {
        const char* name;
        std::string answer;
        const char* replyPart;
    };
    const Row rows[] = {
        {"a proxy's error page", "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 13\r\n\r\n<html></html>",
         "status 502 with a page that is not a Velquora reply"},
        {"an empty success", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", "status 200 with no text"},
        {"the front end's own refusal", "HTTP/1.1 413 Too Large\r\nContent-Length: 8\r\n\r\nToo big.",
         "Too big."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeServer odd(FakeServer::Act::Answer, row.answer);
        HttpTransport transport(loopback(odd.port()), quick());
        const std::string reply = transport.execute("x");
        EXPECT_NE(reply.find(row.replyPart), std::string::npos) << reply;
        EXPECT_NE(reply.front(), '<');
    }
}

TEST(HttpTransport, ConnectingNeedsAHealthyServerWithinTheTimeLimit)
{
    FakeServer silent(FakeServer::Act::Silence);
    FakeServer unhealthy(FakeServer::Act::Answer, "HTTP/1.1 503 Busy\r\nContent-Length: 4\r\n\r\nBusy");
    int nobody = 0;
    {
        FakeServer gone(FakeServer::Act::Silence);
        nobody = gone.port();
    }
    struct Row {
        const char* name;
        std::string server;
        const char* reasonPart;
    };
    const Row rows[] = {
        {"nobody listens", "127.0.0.1:" + std::to_string(nobody), "cannot connect"},
        {"no answer", "127.0.0.1:" + std::to_string(silent.port()), "no reply came in time"},
        {"not healthy", "127.0.0.1:" + std::to_string(unhealthy.port()), "HTTP status 503"},
        {"not an address", "ftp://127.0.0.1", "Not a Velquora server address"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto started = std::chrono::steady_clock::now();
        const std::string failure =
            failureOf([&] { dvk::transport::openHttpTransport(row.server, 8444, quick()); });
        EXPECT_NE(failure.find(row.reasonPart), std::string::npos) << failure;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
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
        const char* reasonPart;
    };
    const Row rows[] = {
        {"a certificate nobody vouches for", url, "", "not trusted"},
        {"an unreadable CA file", url, certificate.key() + ".missing", "DVK_CA_FILE"},
        {"plain HTTP to a TLS port", "http://127.0.0.1:" + std::to_string(server.port()), "",
         "not available"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HttpOptions options2 = quick();
        options2.caFile = row.caFile;
        const std::string failure =
            failureOf([&] { dvk::transport::openHttpTransport(row.server, 8444, options2); });
        EXPECT_NE(failure.find(row.reasonPart), std::string::npos) << failure;
    }
}

}  // namespace
