// Queries through the engine: the client's three queries give the packets it loads, every
// refused statement gets a clear text and changes nothing, and a user sees only the rows
// of the own company.
#include <gmock/gmock.h>

#include "clientdata/ClientDataSet.h"
#include "clientdata/packet/DataPacket.h"
#include "support/CommandFixture.h"
#include "text/Utf.h"

namespace velquora::engine::testing {
namespace {

using dvk::clientdata::ClientDataSet;
using dvk::clientdata::FieldType;
using dvk::testsupport::kDemoPassword;
using ::testing::AnyOf;
using ::testing::Eq;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The join can match a series more than once, which DISTINCT removes. The ORDER BY fixes which
// series comes first, and the test of the Greek texts relies on that.
const char* kSeriesQuery =
    "SELECT DISTINCT S.CODEID,S.CODE,S.DESCR FROM DOCSERIES S, FINCUSTDOCTYPE T WHERE S.COMID=%d AND "
    "S.DOMAINTYPE=2 AND S.DOCTYPEID=T.CODEID AND T.TNACODE=7 ORDER BY S.CODEID";
// The Greek aliases become the field names of the packet, so names as well as values go through
// the change of encoding.
const char* kCustomerQuery = "SELECT ID, CODE Κωδικός, NAME Επωνυμία FROM CUSTOMER WHERE COMID=%d";
const char* kItemQuery =
    "SELECT ID, WHSPRICE, CODE Κωδικός, DESCRIPTION Περιγραφή FROM MATERIAL WHERE COMID=%d";

// Fills in the first %d only. The query must hold one: if find comes back empty-handed, replace
// throws std::out_of_range.
std::string withCompany(const char* query, int company)
{
    std::string sql = query;
    sql.replace(sql.find("%d"), 2, std::to_string(company));
    return sql;
}

// What is compared of a packet's field. In the rows below size is the length of a text column, 15
// or 65, and 0 for numbers.
struct FieldShape {
    std::string name;  // UTF-8
    FieldType type;
    int size;
};

class QueryTest : public CommandTest {
protected:
    // Changes the user but not the password, since the demo users share one. A test of a wrong
    // password has to call the engine directly.
    std::string query(const std::string& sql, const char* user = "demo")
    {
        return engine().query(sql, Credentials{user, kDemoPassword});
    }

    // As the client does: the reply becomes 1253 text and the table loads it.
    void load(ClientDataSet& table, const std::string& reply)
    {
        // A packet starts with '<' and a refusal is plain text, so this shows the server's message
        // when a query was refused. The ASSERT leaves only this helper: the calling test runs on
        // with the table as it was.
        ASSERT_THAT(reply, StartsWith("<")) << reply;
        dvk::clientdata::packet::loadFromPacket(table, dvk::text::utf8ToAnsi(reply));
    }

    // Names are turned back to UTF-8 so that they can be compared with the literals of this file.
    // The order of the fields is kept and is part of the comparison.
    static std::vector<FieldShape> shape(ClientDataSet& table)
    {
        std::vector<FieldShape> out;
        for (int i = 0; i < table.fieldCount(); ++i) {
            const auto& def = table.field(i).def();
            out.push_back({dvk::text::ansiToUtf8(def.name), def.type, def.size});
        }
        return out;
    }

    // A fingerprint of the database as one text. The customer count shows an insert or delete, the
    // count of schema entries a CREATE or DROP, the sum of prices an UPDATE, and writtenState adds
    // what the fixture follows. It reads through temp and not through the user's query, so the
    // company filter does not hide a change.
    std::string tableState() const
    {
        return writtenState() + "/" + std::to_string(temp.count("SELECT COUNT(*) FROM CUSTOMER")) + "/" +
               std::to_string(temp.count("SELECT COUNT(*) FROM sqlite_schema")) + "/" +
               std::to_string(temp.count("SELECT SUM(WHSPRICE) FROM MATERIAL"));
    }
};

// ElementsAreArray compares the fields with this operator.
bool operator==(const FieldShape& a, const FieldShape& b)
{
    return a.name == b.name && a.type == b.type && a.size == b.size;
}

// Lets a failed comparison print name, type and size instead of raw bytes. GoogleTest finds it by
// the argument's type, so it must stay in the namespace of FieldShape.
void PrintTo(const FieldShape& f, std::ostream* os)
{
    *os << f.name << ":" << dvk::clientdata::fieldTypeName(f.type) << ":" << f.size;
}

// The series query runs for both companies with the same fields but 3 rows against 1, and the
// items with 60 against 15. The fields must therefore come from the columns and the rows from the
// company.
TEST_F(QueryTest, ClientQueriesGiveThePacketsTheClientExpects)
{
    struct Row {
        const char* name;
        const char* user;
        int company;
        const char* query;
        std::vector<FieldShape> fields;
        int rows;
    } rows[] = {
        {"series of company 1",
         "demo",
         1,
         kSeriesQuery,
         {{"CODEID", FieldType::Int32, 0}, {"CODE", FieldType::String, 15}, {"DESCR", FieldType::String, 65}},
         3},
        {"series of company 2",
         "demo2",
         2,
         kSeriesQuery,
         {{"CODEID", FieldType::Int32, 0}, {"CODE", FieldType::String, 15}, {"DESCR", FieldType::String, 65}},
         1},
        {"customers",
         "demo",
         1,
         kCustomerQuery,
         {{"ID", FieldType::Int32, 0},
          {"Κωδικός", FieldType::String, 15},
          {"Επωνυμία", FieldType::String, 65}},
         40},
        {"items",
         "demo",
         1,
         kItemQuery,
         {{"ID", FieldType::Int32, 0},
          {"WHSPRICE", FieldType::Double, 0},
          {"Κωδικός", FieldType::String, 15},
          {"Περιγραφή", FieldType::String, 65}},
         60},
        {"items of company 2",
         "demo2",
         2,
         kItemQuery,
         {{"ID", FieldType::Int32, 0},
          {"WHSPRICE", FieldType::Double, 0},
          {"Κωδικός", FieldType::String, 15},
          {"Περιγραφή", FieldType::String, 65}},
         15},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new table for each row, so that no fields or records of the query before it can make a
        // test pass.
        ClientDataSet table("T");
        load(table, query(withCompany(row.query, row.company), row.user));
        EXPECT_THAT(shape(table), ::testing::ElementsAreArray(row.fields));
        EXPECT_EQ(table.recordCount(), row.rows);
    }
}

TEST_F(QueryTest, GreekTextSurvivesTheTripToTheClient)
{
    ClientDataSet table("T");
    load(table, query(withCompany(kSeriesQuery, 1)));
    EXPECT_EQ(table.field(0).asInteger(), 1);
    EXPECT_EQ(dvk::text::ansiToUtf8(table.field(1).asString()), "ΤΔΑ");
    EXPECT_EQ(dvk::text::ansiToUtf8(table.field(2).asString()), "Τιμολόγιο - Δελτίο Αποστολής Α");

    // The second load replaces the fields of the first, so the indexes now follow the item query:
    // 1 is WHSPRICE and 3 is the description.
    load(table, query(withCompany(kItemQuery, 1)));
    EXPECT_DOUBLE_EQ(table.field(1).asFloat(), 6.8);
    EXPECT_EQ(dvk::text::ansiToUtf8(table.field(3).asString()), "Ελαιόλαδο έξτρα παρθένο 750 ml");
}

// None of these statements needs a COMID condition to be filtered. Asking for the other company by
// its number gives 0 rows and not an error, and the filter also holds inside joins, subqueries and
// common table expressions.
TEST_F(QueryTest, AUserSeesOnlyTheOwnCompany)
{
    // Company 1 needs a document first. Without it the zeros expected for demo2 would prove
    // nothing, as the tables would be empty for everyone.
    ASSERT_THAT(insert({}), StartsWith("<"));
    struct Row {
        const char* name;
        const char* user;
        const char* sql;
        int64_t expected;
    } rows[] = {
        {"another company's customers by id", "demo", "SELECT COUNT(*) FROM CUSTOMER WHERE COMID = 2", 0},
        {"all customers", "demo", "SELECT COUNT(*) FROM CUSTOMER", 40},
        {"the other user's customers", "demo2", "SELECT COUNT(*) FROM CUSTOMER", 10},
        {"companies", "demo", "SELECT COUNT(*) FROM COMPANY", 1},
        {"documents of company 1 from company 2", "demo2", "SELECT COUNT(*) FROM FINTRADE", 0},
        {"lines of company 1 from company 2", "demo2", "SELECT COUNT(*) FROM STORETRADELINES", 0},
        {"own documents", "demo", "SELECT COUNT(*) FROM FINTRADE F JOIN STORETRADELINES L ON L.FTRID = F.ID",
         1},
        {"explicit temp schema is the same view", "demo", "SELECT COUNT(*) FROM temp.MATERIAL", 60},
        {"a common table expression counts filtered rows", "demo",
         "WITH T AS (SELECT * FROM CUSTOMER) SELECT COUNT(*) FROM T", 40},
        {"a subquery is filtered too", "demo",
         "SELECT COUNT(*) FROM CUSTOMER WHERE ID IN (SELECT ID FROM CUSTOMER WHERE COMID = 2)", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ClientDataSet table("T");
        load(table, query(row.sql, row.user));
        // A COUNT gives one row even when it counts nothing, so the answer is a 0 in that row and
        // not an empty table.
        ASSERT_EQ(table.recordCount(), 1);
        EXPECT_EQ(table.field(0).asInteger(), row.expected);
    }
}

// Several checks are at work here. Most writes are caught by the word they start with, even behind
// comments. A statement that starts with WITH gets past that and is stopped by what it would do,
// hence "cannot modify CUSTOMER" and "would insert rows". Tables outside the allowed ones are
// refused by name, also when they are only counted or hidden in a subquery.
TEST_F(QueryTest, RefusedStatementsGetAClearTextAndChangeNothing)
{
    struct Row {
        const char* name;
        const char* sql;
        // Only the telling part of the message, looked for anywhere in the reply.
        const char* expected;
    } rows[] = {
        {"the users table", "SELECT NAME, PASSWORDHASH FROM USERS", "USERS is not one of them"},
        {"users in a subquery", "SELECT (SELECT COUNT(*) FROM USERS)", "USERS is not one of them"},
        {"users behind a CTE named like a business table",
         "WITH CUSTOMER AS (SELECT * FROM USERS) SELECT * FROM CUSTOMER", "USERS is not one of them"},
        {"the database file's own schema", "SELECT name FROM main.CUSTOMER", "no such table: main.CUSTOMER"},
        {"the schema table", "SELECT sql FROM sqlite_master", "sqlite_master is not one of them"},
        {"the views' definitions", "SELECT sql FROM sqlite_temp_master",
         "sqlite_temp_master is not one of them"},
        {"a pragma as a table", "SELECT * FROM pragma_table_info('USERS')", "Only a read-only SELECT"},
        {"insert", "INSERT INTO CUSTOMER (COMID, CODE, NAME) VALUES (1, 'X', 'Y')", "starts with INSERT"},
        {"update", "UPDATE MATERIAL SET WHSPRICE = 0", "starts with UPDATE"},
        {"delete", "DELETE FROM CUSTOMER", "starts with DELETE"},
        {"drop", "DROP TABLE CUSTOMER", "starts with DROP"},
        {"create", "CREATE TABLE X (A)", "starts with CREATE"},
        {"attach", "ATTACH DATABASE 'other.db' AS other", "starts with ATTACH"},
        {"pragma with a value", "PRAGMA journal_mode = DELETE", "starts with PRAGMA"},
        {"pragma without a value", "PRAGMA table_info(USERS)", "starts with PRAGMA"},
        {"transaction", "BEGIN IMMEDIATE", "starts with BEGIN"},
        {"vacuum", "VACUUM", "starts with VACUUM"},
        {"a write behind a comment", "/* report */ -- totals\n DELETE FROM CUSTOMER", "starts with DELETE"},
        {"a write inside a CTE", "WITH X AS (SELECT 1) DELETE FROM CUSTOMER", "cannot modify CUSTOMER"},
        {"an insert behind a CTE",
         "WITH X AS (SELECT 1) INSERT INTO CUSTOMER (COMID, CODE, NAME) "
         "SELECT 1, 'X', 'Y'",
         "would insert rows"},
        {"counting users", "SELECT COUNT(*) FROM USERS", "USERS is not one of them"},
        {"the kept logins", "SELECT DIGEST, USERNAME FROM SESSIONS", "SESSIONS is not one of them"},
        {"counting the schema", "SELECT COUNT(*) FROM sqlite_schema", "sqlite_schema is not one of them"},
        {"two statements", "SELECT 1; SELECT 2", "exactly one statement"},
        {"a write hidden after a select", "SELECT 1; DELETE FROM CUSTOMER", "exactly one statement"},
        {"junk after a select", "SELECT 1; this is not SQL", "exactly one statement"},
        {"an extension", "SELECT load_extension('/tmp/evil.so')", "may not call the function load_extension"},
        {"explain", "EXPLAIN SELECT * FROM CUSTOMER", "starts with EXPLAIN"},
        {"empty", "   ", "The query is empty"},
        {"a syntax error", "SELEC 1", "The query cannot run: near \"SELEC\": syntax error"},
    };
    // Taken once before the loop. As the state is compared after each statement, the trace names
    // the one that changed something.
    const std::string before = tableState();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string reply = query(row.sql);
        EXPECT_THAT(reply, HasSubstr(row.expected));
        // front on an empty string is undefined, so the test must stop here if there is no reply.
        ASSERT_FALSE(reply.empty());
        EXPECT_NE(reply.front(), '<');
        EXPECT_EQ(tableState(), before);
    }
}

// The counterpart of the "exactly one statement" refusals: blanks and comments after the semicolon
// are not a second statement.
TEST_F(QueryTest, TrailingSemicolonAndCommentsAreOneStatement)
{
    for (const char* sql : {"SELECT 1;", "SELECT 1; -- done", "SELECT 1 /* one */ ;  \n"}) {
        SCOPED_TRACE(sql);
        EXPECT_THAT(query(sql), StartsWith("<"));
    }
}

TEST_F(QueryTest, WrongPasswordRunsNothing)
{
    // The statement itself is allowed and would return rows, so only the password can be the
    // reason for this reply. It comes back as plain text, not as an exception.
    EXPECT_EQ(engine().query("SELECT * FROM CUSTOMER", Credentials{"demo", "guess"}),
              "Invalid user name or password");
}

// The bound on rows is inclusive: 40 customers are refused with a limit of 10, while LIMIT 10
// gives exactly ten rows and passes.
TEST_F(QueryTest, RowAndTimeLimitsStopAQuery)
{
    auto options = dvk::testsupport::testEngineOptions();
    options.queryRowLimit = 10;
    options.queryTimeLimit = std::chrono::milliseconds(50);
    // An engine of its own with the tight limits; the fixture's engine, which the query helper
    // uses, keeps the usual ones.
    auto limited = temp.openEngine(options);
    const Credentials who{"demo", kDemoPassword};
    EXPECT_EQ(limited->query("SELECT * FROM CUSTOMER", who),
              "The query returns more than 10 rows; narrow it down");
    EXPECT_THAT(limited->query("SELECT * FROM CUSTOMER LIMIT 10", who), StartsWith("<"));
    // The recursion never ends, but the COUNT around it would return a single row. The row limit
    // cannot stop it, so the time limit has to.
    EXPECT_EQ(limited->query("WITH RECURSIVE N(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM N) "
                             "SELECT COUNT(*) FROM N",
                             who),
              "The query ran longer than 50 ms and was stopped");
    // The connection is usable again afterwards.
    EXPECT_THAT(limited->query("SELECT COUNT(*) FROM CUSTOMER", who), StartsWith("<"));

    // The byte limit is tried on the store itself, which throws a QueryError where the engine
    // answers with text. If nothing is thrown, the ADD_FAILURE line is reached and fails the test.
    store::QueryLimits small;
    small.bytes = 1000;
    try {
        temp.store().query(1, "SELECT NAME FROM CUSTOMER", small);
        ADD_FAILURE() << "no byte limit";
    } catch (const store::QueryError& e) {
        EXPECT_THAT(e.what(), HasSubstr("larger than"));
    }
}

// Each of these is one long step of the statement, between the progress handler's looks at
// the clock; each must still stop at the deadline. With a value limit high enough to let
// them build their texts, the built-in functions ran for many seconds.
TEST_F(QueryTest, NoSingleExpressionOutrunsTheDeadline)
{
    auto options = dvk::testsupport::testEngineOptions();
    options.queryTimeLimit = std::chrono::milliseconds(300);
    // Raised to 8 MiB so that the texts below can be built at all. At the default of 1048576
    // bytes, which the last check of this test names, they would be refused for their length and
    // the deadline would not be tried.
    options.queryValueBytes = std::size_t{8} * 1024 * 1024;
    auto limited = temp.openEngine(options);
    const Credentials who{"demo", kDemoPassword};
    // Gives SQL for a long text without a long statement. zeroblob(3) has the hex form 000000, and
    // replacing each 00 by a gives aaa, so the number of bytes is the number of letters. The hex
    // form in between is twice as long and must also fit the value limit: 524000 bytes make
    // 1048000 characters, just under the default 1048576.
    auto as = [](char letter, int blobBytes) {
        return "replace(hex(zeroblob(" + std::to_string(blobBytes) + ")), '00', '" + letter + "')";
    };
    const std::string timedOut = "The query ran longer than 300 ms and was stopped";
    // The searched text ends in a b that the long run of a's never holds, so a plain search
    // compares up to a million letters at each position before it fails. The LIKE patterns stand
    // on both sides of their limit: % with 98 letters and b is 100 characters and may run, % with
    // 100 letters is 101 and is refused.
    struct Row {
        const char* name;
        std::string sql;
        std::string expected;  // empty: a packet
    } rows[] = {
        {"instr over two long texts",
         "SELECT instr(" + as('a', 2000000) + ", " + as('a', 1000000) + " || 'b')", timedOut},
        {"replace with a long pattern",
         "SELECT length(replace(" + as('a', 2000000) + ", " + as('a', 1000000) + " || 'b', 'x'))", timedOut},
        {"trim with a long set",
         "SELECT length(trim(" + as('a', 2000000) + ", " + as('b', 1000000) + " || 'a'))", ""},
        // The longest pattern allowed over the longest text the default value limit allows.
        {"a long LIKE pattern", "SELECT " + as('a', 524000) + " LIKE '%" + std::string(98, 'a') + "b'", ""},
        {"a long GLOB pattern", "SELECT " + as('a', 524000) + " GLOB '*" + std::string(98, 'a') + "b'", ""},
        {"a LIKE pattern over the limit", "SELECT 'a' LIKE '%" + std::string(100, 'a') + "'",
         "The query failed: LIKE or GLOB pattern too complex"},
        {"the recursion",
         "WITH RECURSIVE N(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM N) SELECT COUNT(*) FROM N", timedOut},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The steady clock does not jump when the system time is set, so the measured time can be
        // compared with the deadline.
        const auto start = std::chrono::steady_clock::now();
        const std::string reply = limited->query(row.sql, who);
        const auto took = std::chrono::steady_clock::now() - start;
        // These statements may finish in time on a fast machine, so a packet and the timeout
        // message are both right. The reply is cut to 200 characters because a packet may be very
        // long.
        if (row.expected.empty())
            EXPECT_THAT(reply, AnyOf(StartsWith("<"), Eq(timedOut))) << reply.substr(0, 200);
        else
            EXPECT_EQ(reply, row.expected);
        // The deadline of 300 ms plus 1.5 seconds of slack, so that a busy machine does not fail
        // the test while a function running for many seconds does.
        EXPECT_LT(took, std::chrono::milliseconds(300 + 1500));
    }
    // The same functions give SQLite's answers on ordinary values.
    EXPECT_THAT(
        limited->query("SELECT instr('Ελένη', 'ν') AS A, instr(x'0102', x'02') AS B, instr('abc', '') AS C, "
                       "replace('a.b.c', '.', '--') AS E, replace('abc', '', 'x') AS F, "
                       "trim('xxhixx', 'x') AS G, ltrim('αβα', 'α') AS H, rtrim('abc  ', ' c') AS I",
                       who),
        HasSubstr("A=\"4\" B=\"2\" C=\"1\" E=\"a--b--c\" F=\"abc\" G=\"hi\" H=\"βα\" I=\"ab\""));
    // The value limit itself: the finding's texts are too long at the default.
    EXPECT_THAT(query("SELECT instr(" + as('a', 2000000) + ", 'b')"), HasSubstr("longer than 1048576 bytes"));
}

TEST_F(QueryTest, TextAfterANulIsNotIgnored)
{
    // The explicit length keeps what follows the first NUL. Without it the string would end there
    // and be a valid SELECT 1. The length has to be changed together with the text.
    const std::string sql("SELECT 1\0; DELETE FROM CUSTOMER", 32);
    EXPECT_EQ(query(sql), "The query holds a NUL character");
}

// Follows a date all the way: written by the client as text with a Greek afternoon marker, parsed,
// stored, and returned in the packet as a DateTime and not as text. 2:30:00 μμ has to come back as
// 14:30.
TEST_F(QueryTest, DocumentsComeBackWithTheirDate)
{
    InsertFields fields;
    // Only the date is set here; the quantity 2 and the price 12.5 checked at the end are what the
    // fixture sends when they are left alone.
    fields.date = "16/3/2024 2:30:00 μμ";
    ASSERT_THAT(insert(fields), StartsWith("<"));
    ClientDataSet table("T");
    load(table, query("SELECT F.ID, F.FTRDATE, F.TRADECODE, L.PRIMARYQTY, L.PRICE FROM FINTRADE F "
                      "JOIN STORETRADELINES L ON L.FTRID = F.ID"));
    // The document has one line, so the join gives one row. Everything below reads from that row.
    ASSERT_EQ(table.recordCount(), 1);
    EXPECT_EQ(table.field(1).type(), FieldType::DateTime);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    table.field(1).asDateTime().toParts(year, month, day);
    table.field(1).asDateTime().toTime(hour, minute, second, msec);
    // Compared as one list, so a failure shows the whole date at once, for example when day and
    // month were swapped.
    EXPECT_EQ(std::vector<int>({year, month, day, hour, minute}), std::vector<int>({2024, 3, 16, 14, 30}));
    EXPECT_EQ(dvk::text::ansiToUtf8(table.field(2).asString()), "ΤΔΑ-000001");
    EXPECT_DOUBLE_EQ(table.field(3).asFloat(), 2.0);
    EXPECT_DOUBLE_EQ(table.field(4).asFloat(), 12.5);
}

}  // namespace
}  // namespace velquora::engine::testing
