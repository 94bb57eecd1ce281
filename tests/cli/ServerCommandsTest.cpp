// vlq exec, login and query against a scripted client library: what is sent, what is shown,
// and the exit codes.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string_view>

#include "TempDir.h"
#include "TestData.h"
#include "VlqRunner.h"
#include "text/CodePage.h"
#include "text/Utf.h"

namespace dvk::cli {
namespace {

using testing::FakeEnvironment;
using testing::FakeTerminal;
using testing::Result;

// What the scripted library saw; shared with the test because vlq owns the library object.
struct Calls {
    // Counts rather than flags, so a second connect or a repeated disconnect shows as a wrong
    // number.
    int connects = 0;
    int disconnects = 0;
    std::string server;
    int32_t port = 0;
    // The bytes exactly as executeXml received them, in call order.
    std::vector<std::string> documents;
    std::vector<std::string> queries;  // sql|user|password
};

// Plays back one fixed script: the same handle, reply and failure whatever is asked. A handle of 0
// plays a failed connect. What it is given goes into Calls, which outlives the object, so a test
// can look after vlq has destroyed it.
class ScriptedLibrary final : public channel::ClientLibrary {
public:
    ScriptedLibrary(std::shared_ptr<Calls> calls, int32_t handle, Variant reply, int32_t failureKind = 0,
                    std::string errorCode = {}, std::string requestId = {})
        : calls_(std::move(calls)),
          handle_(handle),
          reply_(std::move(reply)),
          failureKind_(failureKind),
          errorCode_(std::move(errorCode)),
          requestId_(std::move(requestId))
    {
    }
    // Not tied to a particular call: the same kind is reported after a failed connect and after a
    // reply, so the handle decides which of the two a test exercises.
    int32_t lastErrorKind() override { return failureKind_; }
    std::string lastErrorCode() override { return errorCode_; }
    std::string lastRequestId() override { return requestId_; }
    // The --verbose test expects this address on standard error, so the two texts have to change
    // together.
    std::string describe(int32_t) override { return "https://vq.example:8444"; }
    int32_t connect(const std::string& server, int32_t port) override
    {
        ++calls_->connects;
        calls_->server = server;
        calls_->port = port;
        return handle_;
    }
    void disconnect(int32_t connection) override
    {
        // The handle must be the one connect returned; a call on another connection fails the
        // running test from in here.
        EXPECT_EQ(connection, handle_);
        ++calls_->disconnects;
    }
    Variant executeXml(int32_t connection, const std::string& document) override
    {
        EXPECT_EQ(connection, handle_);
        calls_->documents.push_back(document);
        return reply_;
    }
    Variant getQueryData(int32_t connection, const std::string& sql, const std::string& user,
                         const std::string& password) override
    {
        EXPECT_EQ(connection, handle_);
        // Joined into one string so that a test compares all three parts at once. This stays
        // unambiguous as long as no test uses a '|' in its SQL, user or password.
        calls_->queries.push_back(sql + "|" + user + "|" + password);
        return reply_;
    }

private:
    std::shared_ptr<Calls> calls_;
    int32_t handle_;
    Variant reply_;
    int32_t failureKind_;
    std::string errorCode_;
    std::string requestId_;
};

// Lets tests write replies as UTF-8 literals while vlq receives them as UTF-16.
Variant wide(std::string_view utf8)
{
    return Variant::wide(text::utf8ToUtf16(utf8));
}

// Gives the expected code-page bytes for a UTF-8 literal. A Greek letter shrinks from two bytes to
// one on the way, so the result is in general no valid UTF-8 and is for comparing or sending, not
// for passing to wide.
std::string ansi(std::string_view utf8)
{
    return text::utf16ToAnsi(text::utf8ToUtf16(utf8));
}

// The members below are the script for the next run: a test sets them, calls run, then checks the
// Result and calls. They keep their values between runs in one test, so whatever a later run must
// not see has to be reset by hand.
class ServerCommands : public ::testing::Test {
protected:
    // Runs vlq in this process on new streams, so standard input starts again from the beginning
    // of input on each call. The lambda captures this and builds the library when vlq asks for
    // one, from the members as they are at that moment.
    Result run(const std::vector<std::string>& args)
    {
        std::istringstream in(input);
        std::ostringstream out;
        std::ostringstream err;
        Context ctx{in, out, err, env, terminal, [this] {
                        return std::make_unique<ScriptedLibrary>(calls, handle, reply, failureKind, errorCode,
                                                                 requestId);
                    }};
        // The UTF-8 entry is set only for tests that fill utf8Reply; for the others a query goes
        // through ScriptedLibrary::getQueryData.
        if (utf8Reply) {
            // As the library: a failure's text comes back whole, a reply in pieces (here cut
            // after each of the first bytes, so inside a character too).
            ctx.queryUtf8 =
                [this](int32_t connection, const std::string& sql, const std::string& user,
                       const std::string& password,
                       const std::function<void(std::string_view)>& take) -> std::optional<std::string> {
                EXPECT_EQ(connection, handle);
                // The same form as getQueryData records, so the two ways of querying can be
                // compared directly.
                calls->queries.push_back(sql + "|" + user + "|" + password);
                if (failureKind != 0) return *utf8Reply;
                const std::string_view whole = *utf8Reply;
                // The step is chosen from the position before it moves: positions 0 to 7 give one
                // byte each, and from 8 on the pieces are up to 1000 bytes. A reply of 1010 bytes
                // arrives as eight single bytes, then 1000, then 2. An empty reply never calls
                // take.
                for (std::size_t at = 0; at < whole.size(); at += at < 8 ? 1 : 1000)
                    take(whole.substr(at, at < 8 ? 1 : 1000));
                // No text means success here; a returned text is the failure message.
                return std::nullopt;
            };
        }
        Result r;
        r.code = runVlq(args, ctx);
        r.out = out.str();
        r.err = err.str();
        return r;
    }

    // With a password in the environment, -u is enough for login and query, and no test in this
    // fixture needs the prompt.
    void SetUp() override { env.variables["VLQ_PASSWORD"] = "pw"; }

    FakeEnvironment env;
    FakeTerminal terminal;
    // Has no AUTHDATA, so exec finds no place for a password and sends it as it stands.
    std::string input = "<VLQCOMMAND/>";
    // Not 0, so connecting succeeds unless a test says otherwise.
    int32_t handle = 7;
    int32_t failureKind = 0;
    std::string errorCode;  // what the library says of the last call's refusal
    std::string requestId;
    Variant reply = wide("<REPLY/>");
    // When set, the query's reply comes through the library's UTF-8 entry instead.
    std::optional<std::string> utf8Reply;
    // Tests that count calls per row put a new object here before run. The library takes its copy
    // of the pointer when it is created, so a swap after run would leave the test looking at an
    // empty record.
    std::shared_ptr<Calls> calls = std::make_shared<Calls>();
};

// The reply to a successful login: login prints the CURRENTCOMPANYID value, here 12, on a line of
// its own.
const std::string kGenParams = "<VQREPLY CURRENTCOMPANYID=\"12\" COMPANY=\"Ελληνική ΑΕ\"/>";

// A refusal's code decides the exit code and comes first on standard error; --verbose adds
// the request id.
TEST_F(ServerCommands, ARefusalsCodeChoosesTheExitCode)
{
    struct Row {
        const char* name;
        const char* code;
        int32_t kind;
        int exit;
    };
    // The codes fall into groups: 5 for sign-in trouble, 6 for a request that was refused, 7 for
    // busy, 3 for unavailable, and 1 for the rest, unknown and empty codes included. The last two
    // rows come with kind 1 instead of 0 and show that the code decides there as well: busy gives
    // 7 under both kinds.
    const Row rows[] = {
        {"a wrong password", "bad_credentials", 0, 5},
        {"locked out", "locked_out", 0, 5},
        {"a session that ended", "session_ended", 0, 5},
        {"a refused query", "query_refused", 0, 6},
        {"a parameter", "query_parameter", 0, 6},
        {"an invalid field", "invalid_field", 0, 6},
        {"a malformed command", "malformed_command", 0, 6},
        {"busy", "busy", 0, 7},
        {"the store cannot be used", "unavailable", 0, 3},
        {"a fault of the server", "server_fault", 0, 1},
        {"a code this vlq does not know", "some_later_code", 0, 1},
        {"no code (an older server)", "", 0, 1},
        {"the front end busy", "busy", 1, 7},
        {"the front end: too large", "too_large", 1, 6},
    };
    // Each refusal goes through exec, query and login, since all three must map it in the same
    // way.
    for (const auto& row : rows) {
        for (const auto& args :
             {std::vector<std::string>{"exec"}, std::vector<std::string>{"query", "-u", "demo", "SELECT 1"},
              std::vector<std::string>{"login", "-u", "demo"}}) {
            SCOPED_TRACE(std::string(row.name) + ", " + args.front());
            // The text has no markup, so it counts as an error message and belongs on standard
            // error, with standard output left empty.
            reply = wide("Refused here");
            errorCode = row.code;
            failureKind = row.kind;
            const Result r = run(args);
            EXPECT_EQ(r.code, row.exit) << r.err;
            EXPECT_EQ(r.out, "");
            // With a code the whole line is "busy: Refused here"; without one the prefix and its
            // colon are gone, not just the code.
            EXPECT_EQ(r.err, (row.code[0] == '\0' ? std::string() : std::string(row.code) + ": ") +
                                 "Refused here\n");
        }
    }
    // The loop leaves the last row's refusal in the members. Both code and kind have to be
    // cleared, or the runs below would not be successes.
    reply = wide("<OK/>");
    errorCode.clear();
    failureKind = 0;
    requestId = "3f9a0c6e1b2d";
    EXPECT_EQ(run({"exec"}).err, "") << "the id only when asked for";
    const Result verbose = run({"exec", "--verbose"});
    EXPECT_EQ(verbose.code, 0);
    EXPECT_NE(verbose.err.find("vlq: request id 3f9a0c6e1b2d\n"), std::string::npos) << verbose.err;
}

TEST_F(ServerCommands, ExitCodesFollowTheReply)
{
    // No error code or failure kind is set in this test, so the exit code follows from the handle
    // and the text of the reply alone.
    struct Row {
        const char* name;
        std::vector<std::string> args;
        Variant reply;
        int32_t handle;
        int code;
        std::string out;
        std::string err;
    };
    // Markup gives exit 0 and goes to standard output; plain text gives 1 and goes to standard
    // error. An empty reply to exec is a success without output. With handle 0 the scripted reply
    // is never fetched and the exit code is 3, even though that reply would have been a good one.
    const Row rows[] = {
        {"exec: XML reply", {"exec"}, wide("<OK/>"), 7, 0, "<OK/>", ""},
        {"exec: error text to standard error in UTF-8",
         {"exec"},
         wide("Λάθος κωδικός"),
         7,
         1,
         "",
         "Λάθος κωδικός\n"},
        {"exec: an 8-bit reply is read in the code page",
         {"exec"},
         Variant::ansi(ansi("Λάθος")),
         7,
         1,
         "",
         "Λάθος\n"},
        {"exec: empty reply passes as the client lets it", {"exec"}, wide(""), 7, 0, "", ""},
        {"exec: no connection", {"exec"}, wide("<OK/>"), 0, 3, "", "cannot connect"},
        {"login: company id", {"login", "-u", "demo"}, wide(kGenParams), 7, 0, "12\n", ""},
        {"login: no id in the reply gives 0", {"login", "-u", "demo"}, wide("<VQREPLY/>"), 7, 0, "0\n", ""},
        {"login: wrong password",
         {"login", "-u", "demo"},
         wide("Wrong user name or password"),
         7,
         1,
         "",
         "Wrong user name or password\n"},
        {"login: no connection", {"login", "-u", "demo"}, wide(kGenParams), 0, 3, "", "cannot connect"},
        {"query: the packet as it came",
         {"query", "-u", "demo", "SELECT 1"},
         wide("<?xml?><DATAPACKET/>"),
         7,
         0,
         "<?xml?><DATAPACKET/>",
         ""},
        {"query: refused",
         {"query", "-u", "demo", "DELETE FROM CUSTOMER"},
         wide("Only SELECT is allowed"),
         7,
         1,
         "",
         "Only SELECT is allowed\n"},
        {"query: no connection",
         {"query", "-u", "demo", "SELECT 1"},
         wide("<x/>"),
         0,
         3,
         "",
         "cannot connect"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new record for each row; otherwise the counts at the end of the loop would add up over
        // the rows.
        calls = std::make_shared<Calls>();
        reply = row.reply;
        handle = row.handle;
        const Result r = run(row.args);
        EXPECT_EQ(r.code, row.code);
        EXPECT_EQ(r.out, row.out);
        // Searching lets a row give just a part of the message, such as "cannot connect". An empty
        // expectation is found in any text, so it proves nothing here and needs the exact
        // comparison that follows.
        EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
        if (row.err.empty()) {
            EXPECT_EQ(r.err, "");
        }
        // A failed connect still counts as one attempt, but it gives no handle, so there is
        // nothing to disconnect.
        EXPECT_EQ(calls->connects, 1);
        EXPECT_EQ(calls->disconnects, row.handle == 0 ? 0 : 1) << "every connection is closed, once";
    }
}

// The library's kind of failure decides the exit code; its own text is the one message.
TEST_F(ServerCommands, FailuresOfTheRoadExitByTheirKind)
{
    struct Row {
        const char* name;
        int32_t handle;  // 0: the connect fails
        int32_t kind;
        int code;
        std::string err;
    };
    // The first four rows fail at connect and the last two at the call that follows. Kinds 2, 3
    // and 4 come out as the same exit code. For a failed connect vlq itself prints nothing;
    // mid-call it prints the text that came back as the reply, once.
    const Row rows[] = {
        {"a setting (malformed name, CA file, settings file)", 0, 2, 2, ""},
        {"unreachable", 0, 3, 3, ""},
        {"TLS", 0, 4, 4, ""},
        {"the server refused at connect (busy)", 0, 1, 1, ""},
        {"gone mid-call", 7, 3, 3, "No reply from the Velquora server at https://vq.example:8444\n"},
        {"not a Velquora answer mid-call", 7, 3, 3,
         "No reply from the Velquora server at https://vq.example:8444\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        calls = std::make_shared<Calls>();
        handle = row.handle;
        failureKind = row.kind;
        // Set for all rows but reached only with handle 7. Where the connect fails, this text must
        // not turn up on standard error.
        reply = wide("No reply from the Velquora server at https://vq.example:8444");
        const Result r = run({"login", "-u", "demo"});
        EXPECT_EQ(r.code, row.code);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, row.err) << "the library has said it once already";
    }
    // Back to a working connection, to show what --verbose adds to a login that succeeds: one line
    // with the address from describe, and nothing more.
    calls = std::make_shared<Calls>();
    handle = 7;
    failureKind = 0;
    reply = wide(kGenParams);
    const Result verbose = run({"login", "-u", "demo", "--verbose"});
    EXPECT_EQ(verbose.code, 0);
    EXPECT_EQ(verbose.err, "vlq: using https://vq.example:8444\n");
}

TEST_F(ServerCommands, TheSqlComesFromTheArgumentAFileOrStandardInput)
{
    const testsupport::TempDir scratch;
    const std::string file = scratch.file("vlq-query.sql");
    std::ofstream(file, std::ios::binary) << "SELECT 'από αρχείο'\n";
    // Differs from the argument and from the file's text, so each recorded query shows which
    // source it came from. Standard input is filled in all three runs, but only the one with "-"
    // may use it.
    input = "SELECT 2";
    EXPECT_EQ(run({"query", "-u", "demo", "SELECT 1"}).code, 0);
    EXPECT_EQ(run({"query", "-u", "demo", "-"}).code, 0);
    EXPECT_EQ(run({"query", "-u", "demo", "-f", file}).code, 0);
    // Stops the test if a query is missing, because the lines below index into the vector.
    ASSERT_EQ(calls->queries.size(), 3u);
    EXPECT_EQ(calls->queries[0], "SELECT 1|demo|pw");
    EXPECT_EQ(calls->queries[1], "SELECT 2|demo|pw");
    // The file is read as UTF-8 and sent in the code page. Its final LF stays in the SQL, unlike
    // the one at the end of a password file.
    EXPECT_EQ(calls->queries[2], ansi("SELECT 'από αρχείο'\n") + "|demo|pw");
}

TEST_F(ServerCommands, UsageMistakesExitTwoWithoutConnecting)
{
    struct Row {
        const char* name;
        std::vector<std::string> args;
        const char* message;
    };
    // Each message is a fragment that names the option or operand at fault, so a row cannot pass
    // on exit code 2 from some other mistake. A timeout and a port of 0 are both out of range, and
    // --null does not go with the packet format, which is the default.
    const Row rows[] = {
        {"exec: two files", {"exec", "a.xml", "b.xml"}, "unexpected argument 'b.xml'"},
        {"exec: a file that is not there", {"exec", "/nonexistent/cmd.xml"}, "cannot read the file"},
        {"exec: port out of range", {"exec", "--port", "0"}, "--port"},
        {"login: no user", {"login"}, "-u USER is missing"},
        {"login: an operand", {"login", "-u", "demo", "extra"}, "unexpected argument 'extra'"},
        {"query: no SQL", {"query", "-u", "demo"}, "SQL statement is missing"},
        {"query: SQL in two pieces", {"query", "-u", "demo", "SELECT", "1"}, "quote the SQL"},
        {"query: unknown format", {"query", "-u", "demo", "--format", "xml", "SELECT 1"}, "--format"},
        {"query: --null with the packet", {"query", "-u", "demo", "--null", "N", "SELECT 1"}, "--null"},
        {"query: SQL twice", {"query", "-u", "demo", "-f", "q.sql", "SELECT 1"}, "not both"},
        {"query: an SQL file that is not there",
         {"query", "-u", "demo", "-f", "/nonexistent/q.sql"},
         "cannot read the SQL file"},
        {"login: a timeout of 0", {"login", "-u", "demo", "--timeout", "0"}, "--timeout"},
        {"login: a CA file that is not there",
         {"login", "-u", "demo", "--ca-file", "/nonexistent/ca.pem"},
         "cannot read the CA file"},
        {"query: SQL with a character 1253 lacks", {"query", "-u", "demo", "SELECT 'Ж'"}, "1253 lacks"},
        {"query: no user", {"query", "SELECT 1"}, "-u USER is missing"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        calls = std::make_shared<Calls>();
        const Result r = run(row.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
        // The scripted library would have accepted the connection, so a count of 0 means the
        // mistake was found before vlq tried.
        EXPECT_EQ(calls->connects, 0);
    }
}

TEST_F(ServerCommands, ServerAndPortGoToConnectAsGiven)
{
    struct Row {
        const char* name;
        std::vector<std::string> extra;
        std::string server;
        int32_t port;
    };
    // Without --server the library gets an empty name, not a host filled in by vlq; without --port
    // it gets 8444.
    const Row rows[] = {
        {"defaults: empty name, 8444", {}, "", 8444},
        {"both given", {"--server", "vq.example", "--port", "9000"}, "vq.example", 9000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const std::vector<std::string>& base :
             {std::vector<std::string>{"exec"}, std::vector<std::string>{"login", "-u", "demo"},
              std::vector<std::string>{"query", "-u", "demo", "SELECT 1"}}) {
            SCOPED_TRACE(base.front());
            calls = std::make_shared<Calls>();
            std::vector<std::string> args = base;
            args.insert(args.end(), row.extra.begin(), row.extra.end());
            // The result is left aside: what matters here is what connect was given.
            run(args);
            EXPECT_EQ(calls->server, row.server);
            EXPECT_EQ(calls->port, row.port);
        }
    }
}

TEST_F(ServerCommands, ExecSendsTheDocumentBytesUnchangedFromStdinOrAFile)
{
    // Leading blanks, CR LF line ends and 1253 bytes would not survive being parsed and written
    // again, so equality shows that exec forwards the bytes. The PASSWORD is already there, so
    // exec has nothing to add.
    const std::string document =
        " <VLQCOMMAND>\r\n" + ansi("<AUTHDATA USER=\"Δήμος\" PASSWORD=\"κ\"/>") + "\r\n </VLQCOMMAND>";
    input = document;
    run({"exec"});
    // "-" means standard input, as does leaving the operand out.
    run({"exec", "-"});
    const std::string path = ::testing::TempDir() + "vlq-exec-document.xml";
    std::ofstream(path, std::ios::binary) << document;
    run({"exec", path});
    // Removed before the assertions, since a failing ASSERT leaves the function and would leave
    // the file behind.
    std::remove(path.c_str());
    ASSERT_EQ(calls->documents.size(), 3u);
    for (const std::string& sent : calls->documents) EXPECT_EQ(sent, document);
}

// A document whose AUTHDATA leaves the password out gets it as vlq query takes it, and only
// that attribute is added.
TEST_F(ServerCommands, ExecFillsInAPasswordTheDocumentLeavesOut)
{
    struct Row {
        const char* name;
        std::string document;
        std::string password;
        std::string sent;
    };
    // The password is written in the document's own encoding: two bytes per Greek letter in the
    // first row, one in the second. It goes right after the last attribute, so in the second row
    // the blank before '>' stays where it was; that row's AUTHDATA is never closed, and the rest
    // is still sent unchanged. The new value stands in double quotes, so a quote inside it becomes
    // &quot;. An empty PASSWORD counts as present and is not replaced.
    const Row rows[] = {
        {"UTF-8", "<VLQCOMMAND><ACTDEF><AUTHDATA USER=\"Δήμος\"/></ACTDEF></VLQCOMMAND>", "κλειδί",
         "<VLQCOMMAND><ACTDEF><AUTHDATA USER=\"Δήμος\" PASSWORD=\"κλειδί\"/></ACTDEF></VLQCOMMAND>"},
        {"Windows-1253", ansi("<VLQCOMMAND><ACTDEF><AUTHDATA USER='Δήμος' ></ACTDEF></VLQCOMMAND>"), "κλειδί",
         ansi("<VLQCOMMAND><ACTDEF><AUTHDATA USER='Δήμος' PASSWORD=\"κλειδί\" ></ACTDEF></VLQCOMMAND>")},
        {"markup in the password is escaped", "<AUTHDATA USER=\"demo\"/>", "a\"<&b",
         "<AUTHDATA USER=\"demo\" PASSWORD=\"a&quot;&lt;&amp;b\"/>"},
        {"a password already there is kept", "<AUTHDATA USER=\"demo\" PASSWORD=\"\"/>", "other",
         "<AUTHDATA USER=\"demo\" PASSWORD=\"\"/>"},
        {"no USER: nothing to fill for", "<AUTHDATA/>", "other", "<AUTHDATA/>"},
        {"no AUTHDATA (the server's Basic credentials)",
         "<ACTDEF><ACTDATA ACTION=\"VQ_GENPARAMS\"/></ACTDEF>", "other",
         "<ACTDEF><ACTDATA ACTION=\"VQ_GENPARAMS\"/></ACTDEF>"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        calls->documents.clear();
        env.variables["VLQ_PASSWORD"] = row.password;
        input = row.document;
        const Result r = run({"exec"});
        EXPECT_EQ(r.code, 0) << r.err;
        // Must stop the row when nothing was sent, because front() on an empty vector is
        // undefined.
        ASSERT_EQ(calls->documents.size(), 1u);
        EXPECT_EQ(calls->documents.front(), row.sent);
    }
    // --password-file takes precedence, as for vlq query.
    const std::string path = ::testing::TempDir() + "vlq-exec-password";
    // The variable still holds "other" from the last row, so finding from-file in the document
    // shows that the file won. The line end is dropped before the value is filled in.
    std::ofstream(path) << "from-file\n";
    calls->documents.clear();
    input = "<AUTHDATA USER=\"demo\"/>";
    EXPECT_EQ(run({"exec", "--password-file", path}).code, 0);
    std::remove(path.c_str());
    ASSERT_EQ(calls->documents.size(), 1u);
    EXPECT_EQ(calls->documents.front(), "<AUTHDATA USER=\"demo\" PASSWORD=\"from-file\"/>");
}

TEST_F(ServerCommands, LoginSendsTheGeneralParametersCommandInTheCodePage)
{
    // The variable holds UTF-8; the assertions below look for the same word in 1253 bytes.
    env.variables["VLQ_PASSWORD"] = "κλειδί";
    reply = wide(kGenParams);
    const Result r = run({"login", "-u", "Δήμος"});
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(calls->documents.size(), 1u);
    const std::string& sent = calls->documents.front();
    // User and password are looked for as one piece, which also fixes their order and the single
    // blank between them. The rest of the document is left open apart from its action.
    EXPECT_NE(sent.find("USER=\"" + ansi("Δήμος") + "\" PASSWORD=\"" + ansi("κλειδί") + "\""),
              std::string::npos);
    EXPECT_NE(sent.find("ACTION=\"VQ_GENPARAMS\""), std::string::npos);
}

TEST_F(ServerCommands, QuerySendsSqlUserAndPasswordInTheCodePage)
{
    env.variables["VLQ_PASSWORD"] = "κλειδί";
    // The Greek column alias puts letters to convert into the SQL as well as into the user and the
    // password.
    run({"query", "-u", "Δήμος", "SELECT CODE Κωδικός FROM CUSTOMER"});
    ASSERT_EQ(calls->queries.size(), 1u);
    EXPECT_EQ(calls->queries.front(),
              ansi("SELECT CODE Κωδικός FROM CUSTOMER") + "|" + ansi("Δήμος") + "|" + ansi("κλειδί"));
}

TEST_F(ServerCommands, RepliesAreShownInTheChosenEncoding)
{
    // 'Ж' is not in code page 1253: UTF-8 output keeps it, ANSI output shows what the client would.
    reply = wide("<R T=\"Αθήνα Ж\"/>");
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string out;
    };
    // The '?' is spelled out after ansi() instead of converting the whole text, so the expected
    // substitute does not come from the conversion being tested.
    const Row rows[] = {
        {"utf8 by default", {"exec"}, "<R T=\"Αθήνα Ж\"/>"},
        {"ansi: the 1253 bytes", {"exec", "--encoding", "ansi"}, ansi("<R T=\"Αθήνα ") + "?\"/>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(run(row.args).out, row.out);
    }
}

// Windows-1253 bytes under a declaration that says UTF-8 are no XML a tool can read: the
// declaration names what was written.
TEST_F(ServerCommands, AnAnsiReplyDeclaresItsEncoding)
{
    struct Row {
        const char* name;
        std::string reply;
        std::string out;  // in UTF-8 here, written as 1253
    };
    // A named encoding is replaced inside the quotes it already had, single or double. Where none
    // is named, it is added between version and standalone, the order XML requires. A reply
    // without a declaration gets none, and "<?xml" followed by "-stylesheet" is a different
    // instruction and stays as it is.
    const Row rows[] = {
        {"UTF-8 named", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VLQREPLY T=\"Αθήνα\"/>",
         "<?xml version=\"1.0\" encoding=\"windows-1253\"?>\n<VLQREPLY T=\"Αθήνα\"/>"},
        {"single quotes", "<?xml version='1.0' encoding='utf-8' standalone='yes'?><R/>",
         "<?xml version='1.0' encoding='windows-1253' standalone='yes'?><R/>"},
        {"no encoding named: added after the version",
         "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET/>",
         "<?xml version=\"1.0\" encoding=\"windows-1253\" standalone=\"yes\"?>  <DATAPACKET/>"},
        {"no declaration", "<R T=\"Αθήνα\"/>", "<R T=\"Αθήνα\"/>"},
        {"a name that only starts like one", "<?xml-stylesheet href=\"a\"?><R/>",
         "<?xml-stylesheet href=\"a\"?><R/>"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        reply = wide(row.reply);
        // The same reply is run twice: with ANSI output the declaration is rewritten and the text
        // converted, with the default output neither happens.
        EXPECT_EQ(run({"exec", "--encoding", "ansi"}).out, ansi(row.out));
        EXPECT_EQ(run({"exec"}).out, row.reply) << "UTF-8 output is left as it came";
    }
}

// The library hands vlq the transport's UTF-8 bytes that it would otherwise convert to UTF-16:
// what vlq prints, where and with which exit code must not depend on which of the two came.
TEST_F(ServerCommands, QueryRepliesInUtf8PrintAsTheirUtf16Form)
{
    using namespace std::string_literals;
    // The ill-formed entries matter because the two ways meet them differently: one converts the
    // whole text to UTF-16 first, the other sees raw bytes in pieces. The s suffix on the NUL
    // entry keeps the bytes after the NUL, which a plain literal would lose when turned into a
    // string.
    std::vector<std::pair<std::string, std::string>> replies = {
        {"empty", ""},
        {"error text", "Το ερώτημα δεν εκτελείται: near \"SELEC\""},
        {"a NUL inside", "<R T=\"a\0b\"/>"s},
        {"a character 1253 lacks", "<R T=\"Αθήνα Ж 😀\"/>"},
        {"ill-formed: a stray byte", "<R T=\"\xff\x80\"/>"},
        {"ill-formed: cut sequence at the end", "<R T=\"\xce"},
        {"ill-formed: overlong and surrogate", "<R T=\"\xc0\xaf \xed\xa0\x80\"/>"},
        {"ill-formed first byte", "\xff<R/>"},
    };
    std::ifstream in(testsupport::testData("packets/cases.json"));
    ASSERT_TRUE(in.good());
    const nlohmann::json cases = nlohmann::json::parse(in);
    // Adds the packets from the shared test data to the list above. Those marked cp1253 go in
    // twice, once as UTF-8 and once as code-page bytes.
    for (const auto& c : cases["cases"]) {
        const std::string packet = c["packet"].get<std::string>();
        replies.emplace_back(c["id"].get<std::string>(), packet);
        // The 8-bit form's bytes as they stand: ill-formed UTF-8 wherever there is Greek.
        if (c["bytes"] == "cp1253")
            replies.emplace_back(c["id"].get<std::string>() + " as 1253 bytes", ansi(packet));
    }
    for (const auto& [name, bytes] : replies) {
        // Kind 0 delivers the reply in pieces through take; kind 3 returns it whole as a failure's
        // text. Both have to print the same as the UTF-16 form does.
        for (const int32_t kind : {0, 3}) {
            SCOPED_TRACE(name + (kind == 0 ? "" : ", a failure of the road"));
            failureKind = kind;
            const std::vector<std::string> args = {"query", "-u", "Δήμος", "SELECT 'α'"};
            // Cleared first, so that run leaves the UTF-8 entry unset and this pass goes through
            // getQueryData. Its result is the yardstick for the second pass.
            utf8Reply.reset();
            reply = wide(bytes);
            calls = std::make_shared<Calls>();
            const Result viaUtf16 = run(args);
            const std::vector<std::string> sentViaUtf16 = calls->queries;
            utf8Reply = bytes;
            reply = Variant();  // not to be read
            // A separate record for the second pass, so its queries can be compared with those
            // kept from the first.
            calls = std::make_shared<Calls>();
            const Result viaUtf8 = run(args);
            EXPECT_EQ(viaUtf8.code, viaUtf16.code);
            EXPECT_EQ(viaUtf8.out, viaUtf16.out);
            EXPECT_EQ(viaUtf8.err, viaUtf16.err);
            EXPECT_EQ(calls->queries, sentViaUtf16);
        }
    }
    // The loop ends with kind 3, so it is reset here. The two replies differ on purpose: "<R/>"
    // would come through the UTF-8 entry and "refused" through the Variant, so the output shows
    // which one --format csv reads.
    failureKind = 0;
    utf8Reply = "<R/>";
    reply = wide("refused");
    const Result rows = run({"query", "-u", "demo", "--format", "csv", "SELECT 1"});
    EXPECT_EQ(rows.code, 1);
    EXPECT_EQ(rows.err, "refused\n") << "rows are read from the library's own form, not this one";
    // The suffix passes all 15 characters on; without it the argument would end at the NUL and
    // reach vlq as a plain SELECT 1, which is accepted.
    EXPECT_EQ(run({"query", "-u", "demo", "SELECT 1\0; DROP"s}).code, 2)
        << "an inner NUL is refused, not cut";
}

// A packet as the engine writes it: the 8-bit declaration, the text as characters.
const std::string kPacket =
    "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
    "<FIELD attrname=\"ID\" fieldtype=\"i4\"/><FIELD attrname=\"Επωνυμία\" fieldtype=\"string\" "
    "WIDTH=\"65\"/>"
    "<FIELD attrname=\"PRICE\" fieldtype=\"r8\"/></FIELDS><PARAMS/></METADATA><ROWDATA>"
    "<ROW ID=\"7\" Επωνυμία=\"Άλφα, &quot;Βήτα&quot; Ο.Ε.\" PRICE=\"12.5\"/>"
    "<ROW ID=\"12\" Επωνυμία=\"Γάμμα\"/>"
    "</ROWDATA></DATAPACKET>";

TEST_F(ServerCommands, RowFormatsShowThePacketsRows)
{
    // The second row has no PRICE attribute, which is how a missing value looks in a packet.
    reply = wide(kPacket);
    struct Row {
        const char* name;
        std::vector<std::string> format;
        std::string out;
    };
    // Column widths count characters, not bytes, and come from the widest title or value: the name
    // column is 17 wide for the first row's value, not the declared 65. PRICE is 5 wide from its
    // title, so 12.5 gets one blank in front after the two between columns. A table line ends
    // after its last value, while a CSV line keeps the comma for the missing one, so all lines
    // have three fields.
    const Row rows[] = {
        {"table: names as titles, numbers to the right, a missing value blank",
         {"--format", "table"},
         "ID  Επωνυμία           PRICE\n"
         "--  -----------------  -----\n"
         " 7  Άλφα, \"Βήτα\" Ο.Ε.   12.5\n"
         "12  Γάμμα\n"},
        {"csv: quotes around a value with a comma or a quote, quotes doubled",
         {"--format", "csv"},
         "ID,Επωνυμία,PRICE\n"
         "7,\"Άλφα, \"\"Βήτα\"\" Ο.Ε.\",12.5\n"
         "12,Γάμμα,\n"},
        {"csv in the code page",
         {"--format", "csv", "--encoding", "ansi"},
         ansi("ID,Επωνυμία,PRICE\n7,\"Άλφα, \"\"Βήτα\"\" Ο.Ε.\",12.5\n12,Γάμμα,\n")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> args = {"query", "-u", "demo", "SELECT 1"};
        // The format options come after the SQL operand, so this also shows that options are
        // accepted there.
        args.insert(args.end(), row.format.begin(), row.format.end());
        const Result r = run(args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, row.out);
    }
}

// A stored value with terminal controls (ESC sequences, a C1 control) is shown with '?' for
// each in the table people read; the formats for programs keep the bytes as they are.
TEST_F(ServerCommands, TheTableShowsNoTerminalControlOfAValue)
{
    // The controls are written as character references and become real characters when the packet
    // is read: ESC, BEL and the C1 control U+0081.
    reply = wide(
        "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
        "<FIELD attrname=\"NAME\" fieldtype=\"string\" WIDTH=\"65\"/></FIELDS><PARAMS/></METADATA>"
        "<ROWDATA><ROW NAME=\"a&#x1B;]0;owned&#x07;b&#x81;c\"/></ROWDATA></DATAPACKET>");
    const Result table = run({"query", "-u", "demo", "SELECT 1", "--format", "table"});
    EXPECT_EQ(table.code, 0) << table.err;
    // Three controls become three '?', one column each, so the value is 14 characters wide and so
    // is the rule under the title. The printable rest of the sequence, "]0;owned", stays as
    // ordinary text.
    EXPECT_EQ(table.out, "NAME\n--------------\na?]0;owned?b?c\n");
    const Result csv = run({"query", "-u", "demo", "SELECT 1", "--format", "csv"});
    EXPECT_NE(csv.out.find("\x1B]0;owned\x07"), std::string::npos) << "kept for programs";
}

TEST_F(ServerCommands, RowFormatsOfAReplyThatIsNoPacketFailWithTheReadersMessage)
{
    struct Row {
        const char* name;
        std::string reply;
        int code;
        std::string err;
    };
    // With a row format the reply has to be read as a packet, so being XML is not enough. An empty
    // reply is the exception: exit 0 and no output, not even a line of titles.
    const Row rows[] = {
        {"an error text is shown as it came", "Only SELECT is allowed", 1, "Only SELECT is allowed\n"},
        {"XML that is no packet", "<NOTAPACKET>and some more text</NOTAPACKET>", 1, ""},
        {"an empty reply: no rows, no error", "", 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        reply = wide(row.reply);
        const Result r = run({"query", "-u", "demo", "SELECT 1", "--format", "csv"});
        EXPECT_EQ(r.code, row.code);
        EXPECT_EQ(r.out, "");
        // For the XML that is no packet, err is empty and the wording stays open; this check still
        // demands that a failure says something.
        if (row.code != 0) {
            EXPECT_FALSE(r.err.empty());
        }
        if (!row.err.empty()) {
            EXPECT_EQ(r.err, row.err);
        }
    }
}

}  // namespace
}  // namespace dvk::cli
