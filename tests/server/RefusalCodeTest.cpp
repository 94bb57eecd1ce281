// Every kind of refusal carries its own code, and the text stays the one execute() and
// query() give: a program tells a wrong password from a refused query without reading it.
#include <gmock/gmock.h>
#include <sqlite3.h>

#include <functional>

#include "CommandFixture.h"
#include "channel/Commands.h"
#include "server/engine/QueryParameters.h"
#include "server/engine/Refusal.h"

namespace velquora::engine::testing {
namespace {

using dvk::testsupport::kDemoPassword;
using ::testing::StartsWith;

// Cuts the session key out of the reply's text: what stands between KEY=" and the next quote. An
// empty result means the reply has no such attribute, so a caller must check for it before using
// the key as a password.
std::string sessionKey(const std::string& reply)
{
    // The leading blank makes KEY match as a whole attribute name, not as the tail of a longer
    // one.
    const std::string start = " KEY=\"";
    const auto at = reply.find(start);
    if (at == std::string::npos) return {};
    const auto from = at + start.size();
    // The length is the closing quote's position less the start. With no closing quote the count
    // is huge and substr stops at the end of the reply.
    return reply.substr(from, reply.find('"', from) - from);
}

class RefusalCodeTest : public CommandTest {
protected:
    // Goes through executeFrom() because it returns the whole Reply, code and retry time included,
    // where execute() gives the text alone.
    Reply command(const std::string& document, const std::string& address = {})
    {
        RequestOrigin origin;
        origin.clientAddress = address;
        return engine().executeFrom(origin, document);
    }
    // The defaults are a valid login, so a test that passes only SQL is judged on the query, and
    // one that passes a wrong password on the login.
    Reply query(const std::string& sql, const std::string& user = "demo",
                const std::string& password = kDemoPassword)
    {
        return engine().queryFrom({}, sql, Credentials{user, password});
    }
};

TEST_F(RefusalCodeTest, EachRefusalHasItsCodeAndTheSameText)
{
    struct Row {
        const char* name;
        // A function, not a finished Reply, so that each request is sent inside the loop, in row
        // order and under its own trace.
        std::function<Reply()> send;
        Refusal code;
    };
    const Row rows[] = {
        {"a success", [&] { return command(generalParametersCommand("demo", kDemoPassword)); },
         Refusal::None},
        {"a wrong password", [&] { return command(generalParametersCommand("demo", "wrong")); },
         Refusal::BadCredentials},
        {"a name no user can have", [&] { return query("SELECT 1", std::string(300, 'x'), "x"); },
         Refusal::BadCredentials},
        {"not XML", [&] { return command("this is no command"); }, Refusal::Malformed},
        {"a command without its ACTDATA",
         [&] {
             // The expected code speaks of the document's shape, whatever the login with this
             // password would have given.
             return command(
                 "<VLQCOMMAND><ACTDEF><AUTHDATA USER=\"demo\" PASSWORD=\"x\"/></ACTDEF></VLQCOMMAND>");
         },
         Refusal::Malformed},
        {"an unknown action",
         [&] {
             // The login is valid here, so the action is the one thing left to refuse.
             return command("<VLQCOMMAND><ACTDEF><AUTHDATA USER=\"demo\" PASSWORD=\"" +
                            std::string(kDemoPassword) +
                            "\"/><ACTDATA ACTION=\"DM_DELETE\"/></ACTDEF></VLQCOMMAND>");
         },
         Refusal::UnknownAction},
        {"an unknown business class",
         [&] {
             // An unknown class under DM_NEWREC gives the same code as an unknown action: a
             // program sees one kind of refusal for both.
             return command(
                 "<VLQCOMMAND><ACTDEF><AUTHDATA USER=\"demo\" PASSWORD=\"" + std::string(kDemoPassword) +
                 "\"/><ACTDATA ACTION=\"DM_NEWREC\" DMCLASS=\"TNOSUCHCLASS\"/></ACTDEF></VLQCOMMAND>");
         },
         Refusal::UnknownAction},
        {"a price that is no number",
         [&] {
             // The other fields keep their defaults, so the refusal can come only from the price.
             InsertFields fields;
             fields.price = "twelve";
             return command(insertCommand("demo", kDemoPassword, fields));
         },
         Refusal::InvalidField},
        {"a series of another company",
         [&] {
             InsertFields fields;
             fields.series = "999999";
             return command(insertCommand("demo", kDemoPassword, fields));
         },
         Refusal::InvalidField},
        {"a statement that writes", [&] { return query("DELETE FROM CUSTOMER"); }, Refusal::QueryRefused},
        {"a query that is no SQL", [&] { return query("SELEKT 1"); }, Refusal::QueryRefused},
        {"a success of a query", [&] { return query("SELECT 1 AS ONE"); }, Refusal::None},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Reply reply = row.send();
        // Names are compared instead of enum values so that a failure prints words. This is as
        // strict, since RefusalTable checks that the names are unique.
        EXPECT_EQ(refusalInfo(reply.refusal).name, refusalInfo(row.code).name) << reply.text;
        // Comparing two booleans checks both directions: a success must be empty or start with
        // '<', and a refusal must be text that does neither.
        EXPECT_EQ(reply.text.empty() || reply.text.front() == '<', row.code == Refusal::None) << reply.text;
    }
    // The same text as the plain calls give, for the clients that read only the text.
    EXPECT_EQ(command("this is no command").text, engine().execute("this is no command"));
    EXPECT_EQ(query("DELETE FROM CUSTOMER").text,
              engine().query("DELETE FROM CUSTOMER", Credentials{"demo", kDemoPassword}));
}

TEST_F(RefusalCodeTest, ALockoutSaysHowLongToWait)
{
    Reply reply;
    // Sends up to six different wrong passwords and stops at the first lockout, so reply holds
    // that very answer. The limit ends the loop if the lockout never comes, and the assertion
    // below then fails.
    for (int i = 0; i < 6 && reply.refusal != Refusal::LockedOut; ++i)
        reply = command(generalParametersCommand("demo2", "guess" + std::to_string(i)));
    ASSERT_EQ(reply.refusal, Refusal::LockedOut) << reply.text;
    // Must be an ASSERT, because the next lines read through the optional.
    ASSERT_TRUE(reply.retryAfter.has_value());
    EXPECT_GT(reply.retryAfter->count(), 0);
    // The text has to name the same number as the field: a wait of 30 must read "30 seconds".
    EXPECT_THAT(reply.text, ::testing::HasSubstr(std::to_string(reply.retryAfter->count()) + " seconds"));
}

TEST_F(RefusalCodeTest, AnEndedSessionsKeyIsToldFromAWrongPassword)
{
    const std::string key =
        sessionKey(engine().execute(dvk::channel::buildSessionCommand("demo", kDemoPassword)));
    ASSERT_FALSE(key.empty());
    // The key stands in the password's place to end its own session. This has to succeed first, or
    // the key would still be valid in the checks below.
    ASSERT_EQ(command(dvk::channel::buildEndSessionCommand("demo", key)).refusal, Refusal::None);
    const Reply reply = command(generalParametersCommand("demo", key));
    EXPECT_EQ(reply.refusal, Refusal::SessionEnded) << reply.text;
    // Only the code tells an ended session from a wrong password; the text is the same for both.
    EXPECT_EQ(reply.text, engine().execute(generalParametersCommand("demo", "wrong")))
        << "the login's own text";
    EXPECT_EQ(query("SELECT 1", "demo", key).refusal, Refusal::SessionEnded);
}

TEST_F(RefusalCodeTest, BusyLimitsAndStoreFailuresHaveTheirCodes)
{
    EngineOptions options = dvk::testsupport::testEngineOptions();
    options.loginChecksPerAddress = 0;  // every password check from an address is turned away
    // One row is allowed, so the query below goes over the limit as soon as CUSTOMER has two.
    options.queryRowLimit = 1;
    auto strict = temp.openEngine(options);
    RequestOrigin from;
    from.clientAddress = "192.0.2.1";
    // The password is right, so Busy must come from the limit and not from the login.
    const Reply busy = strict->executeFrom(from, generalParametersCommand("demo", kDemoPassword));
    EXPECT_EQ(busy.refusal, Refusal::Busy) << busy.text;
    EXPECT_TRUE(refusalInfo(busy.refusal).retryable);
    // The empty origin carries no address, so the limit per address does not stop this request and
    // it gets as far as the row limit.
    const Reply over = strict->queryFrom({}, "SELECT CODE FROM CUSTOMER", Credentials{"demo", kDemoPassword});
    EXPECT_EQ(over.refusal, Refusal::QueryOverLimit) << over.text;

    // A store that cannot do the work: the same request may succeed once it can.
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a wrong path fails here instead of making a new, empty database.
    ASSERT_EQ(sqlite3_open_v2(temp.path().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // Comes last because it breaks the store for every later insert in this test.
    EXPECT_EQ(sqlite3_exec(db, "DROP TABLE STORETRADELINES", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    const Reply failed = command(insertCommand("demo", kDemoPassword, InsertFields{}));
    EXPECT_EQ(failed.refusal, Refusal::Unavailable) << failed.text;
}

TEST(RefusalTable, NamesAreUniqueAndReadBack)
{
    // Walks the enum by number, so its values must run without gaps from 0 and ServerFault must
    // stay the last: a value placed after it would not be checked.
    for (int i = 0; i <= static_cast<int>(Refusal::ServerFault); ++i) {
        const RefusalInfo& row = refusalInfo(static_cast<Refusal>(i));
        SCOPED_TRACE(std::string(row.name));
        // If two codes shared a name, the lookup could give back only one of them and the other's
        // row would fail.
        EXPECT_EQ(refusalNamed(row.name), row.code);
        // Holds both ways: None has status 200, and no refusal may have it.
        EXPECT_EQ(row.code == Refusal::None, row.httpStatus == 200);
        EXPECT_TRUE(row.httpStatus == 200 || (row.httpStatus >= 400 && row.httpStatus < 600));
    }
    EXPECT_EQ(refusalNamed("no_such_code"), std::nullopt);
}

}  // namespace
}  // namespace velquora::engine::testing

namespace velquora::engine::testing {
namespace {

TEST(QueryParameters, AParameterIsFoundOnlyWhereItIsOne)
{
    struct Row {
        const char* sql;
        const char* parameter;  // "" for none
    };
    // A mark inside a string, a quoted name, a comment or a dollar quote is no parameter, nor is
    // the cast "::" or a '$' within a name. In the two E'' rows the backslash escapes the quote
    // after it: in E'\' ?' the string runs on past the '?', while in E'\' ' AS T, ? it has ended
    // before it. An unclosed string runs to the end of the SQL.
    const Row rows[] = {
        {"SELECT * FROM CUSTOMER WHERE ID = ?", "?"},
        {"SELECT * FROM CUSTOMER WHERE ID = ?2", "?2"},
        {"SELECT * FROM CUSTOMER WHERE ID = :id", ":id"},
        {"SELECT * FROM CUSTOMER WHERE ID = @id", "@id"},
        {"SELECT * FROM CUSTOMER WHERE ID = $1", "$1"},
        {"SELECT * FROM CUSTOMER WHERE ID = $id", "$id"},
        {"SELECT '?' AS Q, ':x' AS C FROM CUSTOMER WHERE NAME = 'it''s ?'", ""},
        {"SELECT \"a?b\" FROM CUSTOMER", ""},
        {"SELECT [a:b] FROM CUSTOMER", ""},
        {"SELECT `x?` FROM CUSTOMER", ""},
        {"SELECT 1 -- is ID = ? here\n", ""},
        {"SELECT 1 -- a comment\n, ?", "?"},
        {"SELECT /* :name ? $1 */ 1", ""},
        {"SELECT ID::text FROM CUSTOMER", ""},
        {"SELECT $$ ? :x $$ AS T", ""},
        {"SELECT $q$ it's ? $q$ AS T", ""},
        {"SELECT E'\\' ?' AS T", ""},
        {"SELECT E'\\' ' AS T, ?", "?"},
        {"SELECT A$B FROM T", ""},
        {"SELECT CODE Κωδικός FROM CUSTOMER WHERE COMID = 1", ""},
        {"SELECT 'unclosed ?", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.sql);
        EXPECT_EQ(firstParameter(row.sql).value_or(""), row.parameter);
    }
}

TEST_F(RefusalCodeTest, AQueryWithAParameterIsRefusedAfterTheLogin)
{
    const Reply refused = query("SELECT ID FROM CUSTOMER WHERE ID = ?");
    EXPECT_EQ(refused.refusal, Refusal::QueryParameter);
    // The text names the parameter as it was found, here "?", before the fixed explanation.
    EXPECT_EQ(refused.text, std::string("The query holds the parameter ?: ") + kNoParameters);
    // Twice: the second time the login is the cache's.
    EXPECT_EQ(query("SELECT ID FROM CUSTOMER WHERE ID = :id").refusal, Refusal::QueryParameter);
    // With both a parameter and a wrong password the login's refusal wins, so the query is judged
    // only for a user who is logged in.
    EXPECT_EQ(query("SELECT ID FROM CUSTOMER WHERE ID = ?", "demo", "wrong").refusal,
              Refusal::BadCredentials);
    EXPECT_EQ(query("SELECT '?' AS Q").refusal, Refusal::None);
}

}  // namespace
}  // namespace velquora::engine::testing
