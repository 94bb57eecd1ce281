// Several servers named where one is: the calls go to the first that answers and move on
// when it goes away; a command moves only when it cannot have been carried out twice.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FakeServer.h"
#include "dvk/transport/FailoverTransport.h"
#include "dvk/transport/TransportError.h"

namespace {

using dvk::nettest::FakeServer;
using dvk::transport::FailoverTransport;
using dvk::transport::FailureKind;
using dvk::transport::TransportError;
using Then = FakeServer::Then;

// Bounds a health check to 1 s and a reply to 2 s, so a server that falls silent fails its test
// soon instead of stalling the run.
dvk::transport::HttpOptions quick()
{
    dvk::transport::HttpOptions options;
    options.healthTimeout = std::chrono::seconds(1);
    options.replyTimeout = std::chrono::seconds(2);
    return options;
}

std::string at(int port)
{
    return "127.0.0.1:" + std::to_string(port);
}

// A port nobody listens on: bound for a moment, then closed.
int closedPort()
{
    // The system picks the port, and the return value is read before the destructor closes the
    // listener, so the number outlives the server it belonged to.
    FakeServer gone(FakeServer::Act::Silence);
    return gone.port();
}

// Answers every request with "<NAME/>"; with dropExecute, reads each command whole and closes
// without answering, as a server killed in mid-command would.
std::unique_ptr<FakeServer> server(const std::string& name, bool dropExecute = false)
{
    // The script runs on the listener's thread after this function has returned, so it holds its
    // own copies of name and dropExecute.
    return std::make_unique<FakeServer>([name, dropExecute](int socket, const std::string& request, int) {
        // Searching backwards from position 0 makes this a test of the prefix. Health checks and
        // queries still get their answer, so a transport settles on this server before it loses a
        // command to it.
        if (dropExecute && request.rfind("POST /v1/execute", 0) == 0) return Then::Close;
        FakeServer::sendAll(socket,
                            FakeServer::answer(200, "application/xml; charset=utf-8", "<" + name + "/>"));
        return Then::KeepOpen;
    });
}

// Healthy, but every call is refused as a server refuses it whose database is out of reach:
// by its engine (a reply of the server's own), or by its front end before the engine saw it.
std::unique_ptr<FakeServer> withoutDatabase(bool byFrontEnd)
{
    return std::make_unique<FakeServer>([byFrontEnd](int socket, const std::string& request, int) {
        // The health check passes, so the transport chooses this server when it connects and
        // learns of the missing database only from the call itself.
        if (request.rfind("GET /v1/health", 0) == 0) {
            FakeServer::sendAll(socket, FakeServer::answer(200, "text/plain; charset=utf-8", "OK"));
            return Then::KeepOpen;
        }
        const std::string body = "The database is unavailable";
        // The answer is put together by hand because FakeServer::answer has no place for further
        // headers. The two kinds of refusal differ only in Velquora-Refused-By, so that header
        // alone can tell the transport that a command was never started.
        FakeServer::sendAll(socket, std::string("HTTP/1.1 503 Service Unavailable\r\n") +
                                        "Content-Type: text/plain; charset=utf-8\r\n" +
                                        "Velquora-Error: unavailable\r\n" +
                                        (byFrontEnd ? "Velquora-Refused-By: server\r\n" : "") +
                                        "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        return Then::KeepOpen;
    });
}

// The two commands are alike except for IDEMPOTENCYKEY, so a difference in how they are treated
// can come only from the key.
const char* kKeyed =
    "<VLQCOMMAND><ACTDEF><AUTHDATA USER=\"u\" PASSWORD=\"p\"/>"
    "<ACTDATA ACTION=\"DM_INSERT\" DMCLASS=\"TSTORECUSTTRADE\" "
    "IDEMPOTENCYKEY=\"order-7\"/></ACTDEF></VLQCOMMAND>";
const char* kUnkeyed =
    "<VLQCOMMAND><ACTDEF><AUTHDATA USER=\"u\" PASSWORD=\"p\"/>"
    "<ACTDATA ACTION=\"DM_INSERT\" DMCLASS=\"TSTORECUSTTRADE\"/></ACTDEF></VLQCOMMAND>";

TEST(ServerList, NamesAreSplitAtCommasAndEachMustBeThere)
{
    struct Row {
        const char* name;
        const char* text;
        std::vector<std::string> names;
        bool refused;
    };
    // A single name gives an empty list and no error, which tells it apart from a list of servers.
    // An empty name is refused wherever it stands, also when blanks are all that follows the
    // comma.
    const Row rows[] = {
        {"one name is no list", "a:8444", {}, false},
        {"two names, blanks trimmed", " a:8444 ,  b:8444 ", {"a:8444", "b:8444"}, false},
        {"URLs", "https://a/x, http://b:1", {"https://a/x", "http://b:1"}, false},
        {"an empty name between", "a,,b", {}, true},
        {"a trailing comma", "a,", {}, true},
        {"only blanks after the comma", "a, \t", {}, true},
        {"seventeen names", "a,a,a,a,a,a,a,a,a,a,a,a,a,a,a,a,a", {}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            // A text that is refused throws out of this line, so the next one is reached only by a
            // text that was accepted. Together with the catch block, each row is checked whichever
            // way the call ends.
            EXPECT_EQ(dvk::transport::serverListNames(row.text), row.names);
            EXPECT_FALSE(row.refused);
        } catch (const TransportError& e) {
            EXPECT_TRUE(row.refused) << e.what();
            EXPECT_EQ(e.failure(), FailureKind::Setting);
        }
    }
}

TEST(ServerList, AKeyIsReadFromTheActionOfAWellFormedCommand)
{
    struct Row {
        const char* name;
        std::string document;
        bool keyed;
    };
    // Only a key that is not empty and stands on ACTDATA counts, since finding one permits a
    // command to be sent twice. The bytes C4 C5 in the last row are not valid UTF-8, yet they must
    // not hide the key beside them.
    const Row rows[] = {
        {"a key", kKeyed, true},
        {"no key", kUnkeyed, false},
        {"an empty key", "<VLQCOMMAND><ACTDEF><ACTDATA IDEMPOTENCYKEY=\"\"/></ACTDEF></VLQCOMMAND>", false},
        {"the attribute elsewhere",
         "<VLQCOMMAND><ACTDEF><AUTHDATA IDEMPOTENCYKEY=\"k\"/></ACTDEF></VLQCOMMAND>", false},
        {"not XML", "IDEMPOTENCYKEY=\"k\"", false},
        {"Windows-1253 bytes beside the key",
         "<VLQCOMMAND><ACTDEF><AUTHDATA USER=\"\xc4\xc5\"/><ACTDATA "
         "IDEMPOTENCYKEY=\"k\"/></ACTDEF></VLQCOMMAND>",
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(dvk::transport::carriesIdempotencyKey(row.document), row.keyed);
    }
}

TEST(Failover, CallsGoToTheFirstServerThatAnswers)
{
    auto second = server("SECOND");
    // The constructor already looks for a server that answers, so by the time the query runs the
    // closed port has been passed over.
    FailoverTransport transport({at(closedPort()), at(second->port())}, 8444, quick(), nullptr);
    EXPECT_EQ(transport.query("SELECT 1", "u", "p"), "<SECOND/>");
    EXPECT_EQ(transport.execute(kUnkeyed), "<SECOND/>") << "nothing could reach the first one";
    EXPECT_EQ(transport.describe(), "http://" + at(second->port()));
}

TEST(Failover, NoServerAnsweringNamesEveryOne)
{
    const int a = closedPort();
    const int b = closedPort();
    try {
        // With nobody to talk to, the constructor itself throws; no call is needed to find out.
        // The one error has to name both addresses, so the user sees everything that was tried.
        FailoverTransport transport({at(a), at(b)}, 8444, quick(), nullptr);
        FAIL() << "connected to nobody";
    } catch (const TransportError& e) {
        const std::string text = e.what();
        EXPECT_EQ(e.failure(), FailureKind::Unreachable);
        EXPECT_NE(text.find(at(a)), std::string::npos) << text;
        EXPECT_NE(text.find(at(b)), std::string::npos) << text;
    }
}

TEST(Failover, AMistypedNameIsTheCallersMistakeEvenWhenAnotherAnswers)
{
    auto good = server("GOOD");
    try {
        // The good server stands first, so stopping at the first answer would never look at the
        // second name. The expected Setting, and not Unreachable, shows that the names are checked
        // for form whether or not they are needed.
        FailoverTransport transport({at(good->port()), "http://a b"}, 8444, quick(), nullptr);
        FAIL() << "the bad name was let through";
    } catch (const TransportError& e) {
        EXPECT_EQ(e.failure(), FailureKind::Setting) << e.what();
    }
}

// The first server reads each command and dies without a word: whether the command was carried
// out cannot be known, so only a keyed one may go to the other server.
TEST(Failover, ACommandThatMayHaveArrivedMovesOnOnlyWithAKey)
{
    struct Row {
        const char* name;
        const char* document;
        bool movesOn;
    };
    const Row rows[] = {
        {"a keyed insert goes to the second server", kKeyed, true},
        {"an insert without a key is not sent again", kUnkeyed, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both servers are made anew for each row, so the request count of the second starts at
        // zero and the transport starts out on the first.
        auto first = server("FIRST", true);
        auto second = server("SECOND");
        FailoverTransport transport({at(first->port()), at(second->port())}, 8444, quick(), nullptr);
        try {
            const std::string reply = transport.execute(row.document);
            EXPECT_TRUE(row.movesOn);
            EXPECT_EQ(reply, "<SECOND/>");
        } catch (const TransportError& e) {
            EXPECT_FALSE(row.movesOn) << e.what();
            // Zero requests also means that connecting asked the second server nothing, not even
            // for its health, because the first had answered.
            EXPECT_EQ(second->requests(), 0) << "the second server heard nothing of it";
        }
        // The first server still answers queries, as it drops only commands. After the unkeyed
        // insert failed the transport has therefore stayed with it, while the keyed one has taken
        // the transport over to the second.
        EXPECT_EQ(transport.query("SELECT 1", "u", "p"), row.movesOn ? "<SECOND/>" : "<FIRST/>")
            << "the calls stay where the last one was served";
    }
}

TEST(Failover, AQueryMovesOnWhenItsServerGoesAway)
{
    auto first = server("FIRST");
    auto second = server("SECOND");
    FailoverTransport transport({at(first->port()), at(second->port())}, 8444, quick(), nullptr);
    EXPECT_EQ(transport.query("SELECT 1", "u", "p"), "<FIRST/>");
    // The destructor joins the listener's thread, whose read on the kept connection ends after 2 s
    // at the latest. Once this returns, both the listener and that connection are closed, so the
    // next query cannot reach the first server.
    first.reset();
    EXPECT_EQ(transport.query("SELECT 1", "u", "p"), "<SECOND/>");
    std::string joined;
    // The view is copied into joined at once, and only the joined text is compared, so the test
    // does not depend on where the pieces are divided.
    transport.queryInPieces("SELECT 1", "u", "p", [&](std::string_view piece) { joined += piece; });
    EXPECT_EQ(joined, "<SECOND/>");
}

TEST(Failover, AServerWithoutItsDatabaseHandsTheCallOnWhenItMay)
{
    struct Row {
        const char* name;
        bool byFrontEnd;
        const char* document;  // null: a query
        bool movesOn;
    };
    // A query may be repeated freely and a keyed command is recognised by its key, so both move
    // on. Without a key it matters who refused: the engine may have begun the work, whereas the
    // front end turned the command away before the engine saw it.
    const Row rows[] = {
        {"a query", false, nullptr, true},
        {"a keyed command", false, kKeyed, true},
        {"a command without a key, refused by the engine", false, kUnkeyed, false},
        {"a command without a key, turned away before the engine", true, kUnkeyed, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto first = withoutDatabase(row.byFrontEnd);
        auto second = server("SECOND");
        FailoverTransport transport({at(first->port()), at(second->port())}, 8444, quick(), nullptr);
        dvk::transport::AnswerNote note;
        std::string reply;
        try {
            // A refusal may come back as a reply or as an exception. Either way its text ends up
            // in reply, so a single comparison below covers both.
            reply = row.document ? transport.execute(row.document, note)
                                 : transport.query("SELECT 1", "u", "p", note);
        } catch (const TransportError& e) {
            reply = e.what();
        }
        EXPECT_EQ(reply, row.movesOn ? "<SECOND/>" : "The database is unavailable");
        // When the second server has answered, the note must not keep the "unavailable" of the
        // first, or a call that succeeded would be reported as failed.
        EXPECT_EQ(note.errorCode, row.movesOn ? "" : "unavailable");
    }
}

}  // namespace
