// Orders of several lines, exact amounts and idempotency keys through the engine on SQLite:
// what is written, what the reply says, and every bad order refused with its code and
// nothing written.
#include <gmock/gmock.h>

#include <pugixml.hpp>

#include "channel/Commands.h"
#include "server/engine/Actions.h"
#include "server/engine/IdempotencyKey.h"
#include "server/engine/ReplyError.h"
#include "support/CommandFixture.h"

namespace velquora::engine::testing {
namespace {

using dvk::channel::OrderLine;
using dvk::testsupport::kDemoPassword;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Company 1 has customers 1-40 and items 1-60; company 2 has items 61-75.
std::string order(const std::vector<OrderLine>& lines, const std::string& key = {},
                  const std::string& user = "demo")
{
    // Only the user, the lines and the key vary between tests; the other values stay fixed, so two
    // orders differ in nothing else.
    return dvk::channel::buildOrderCommand({user, kDemoPassword, 1, "15/3/2024", 3, lines, key});
}

// Every line is the same good one, item 5 with quantity 1 at price 1, so only their number can be
// the reason for a refusal.
std::vector<OrderLine> manyLines(std::size_t count)
{
    return std::vector<OrderLine>(count, OrderLine{5, "1", "1"});
}

// For an accepted document the code stays None and the text is the reply itself, so a test that
// expected a refusal prints what it got instead.
struct Refused {
    Refusal code = Refusal::None;
    std::string text;
};

class SalesOrderTest : public CommandTest {
protected:
    // The action itself, so the refusal's code can be read as well as its text.
    Refused refusalOf(const std::string& document, const std::optional<std::string>& headerKey = {})
    {
        // The action runs as demo whatever user the document names, because the context is filled
        // here and not by a login. The store must hold that user, as the result is dereferenced
        // unchecked.
        const store::User user = *temp.store().findUser("demo");
        try {
            // Parsing, settling the key and writing the document all stand inside the try, so a
            // ReplyError from whichever step comes first is turned into the same Refused.
            const Command command = parseCommand(document);
            const ActionContext context{temp.store(), user, temp.clock().now(), SalesLimits{},
                                        requestIdempotencyKey(headerKey, command.idempotencyKey)};
            return {Refusal::None, insertSalesDocument(context, command)};
        } catch (const ReplyError& e) {
            return {e.code(), e.what()};
        }
    }

    // Adds the number of kept keys to the state the base fixture reports, so a refused order that
    // still left its key behind shows up as a difference.
    std::string writtenState() const
    {
        return CommandTest::writtenState() + "/" +
               std::to_string(temp.count("SELECT COUNT(*) FROM IDEMPOTENCYKEYS"));
    }

    // Goes through the whole engine, unlike refusalOf, with the key given beside the document as
    // the request header would give it. Only the text of the reply is returned.
    std::string sendWithHeader(const std::string& document, const std::string& key)
    {
        RequestOrigin origin;
        origin.idempotencyKey = key;
        return engine().executeFrom(origin, document).text;
    }
};

TEST_F(SalesOrderTest, ThreeLinesAreWrittenInOrderAndTheHeaderIsTheirSum)
{
    // The amounts are ones a binary float gets wrong: 3 × 0.1 gives 0.30000000000000004 in
    // doubles. Exactly, the lines are 0.3, 14.7 and 3, which add up to 18. Item 5 comes twice and
    // must stay two lines, and both the comma and the point are taken as decimal separators.
    const std::string reply = engine().execute(order({{5, "3", "0,1"}, {7, "3", "4.90"}, {5, "1,5", "2"}}));
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(reply.c_str())) << reply;
    // With pugixml a path that is not found gives an empty node whose attributes read as empty
    // text, so a missing header fails the comparison below instead of crashing.
    const pugi::xml_node header = doc.first_element_by_path("/VLQREPLY/FINTRADE");
    EXPECT_STREQ(header.attribute("TOTALVALUE").value(), "18");
    const std::string id = header.attribute("ID").value();
    std::vector<std::string> listed;
    for (pugi::xml_node line : doc.first_element_by_path("/VLQREPLY/STORETRADELINES").children("UREC"))
        listed.push_back(std::string(line.attribute("LINENUM").value()) + " " +
                         line.attribute("ITEID").value() + " " + line.attribute("PRIMARYQTY").value() +
                         " × " + line.attribute("PRICE").value() + " = " +
                         line.attribute("LINEVALUE").value());
    EXPECT_EQ(listed,
              (std::vector<std::string>{"1 5 3 × 0.1 = 0.3", "2 7 3 × 4.9 = 14.7", "3 5 1.5 × 2 = 3"}));

    // This count shows there is no line too many; the next one shows that each of the three holds
    // its own values.
    EXPECT_EQ(temp.count("SELECT COUNT(*) FROM STORETRADELINES WHERE FTRID = " + id), 3);
    EXPECT_EQ(temp.count("SELECT COUNT(*) FROM STORETRADELINES WHERE FTRID = " + id +
                         " AND ((LINENUM = 1 AND LINEVALUE = 0.3) OR (LINENUM = 2 AND LINEVALUE = 14.7) OR "
                         "(LINENUM = 3 AND ITEID = 5 AND PRIMARYQTY = 1.5))"),
              3);
    // Read back through a query, the amounts are the decimals, never a float's long form.
    const std::string packet = engine().query(
        "SELECT F.TOTALVALUE, L.LINEVALUE FROM FINTRADE F JOIN STORETRADELINES L ON L.FTRID = F.ID WHERE "
        "F.ID = " +
            id + " ORDER BY L.LINENUM",
        Credentials{"demo", kDemoPassword});
    EXPECT_THAT(packet, HasSubstr("TOTALVALUE=\"18\" LINEVALUE=\"0.3\""));
    EXPECT_THAT(packet, HasSubstr("LINEVALUE=\"14.7\""));
    // A run of four zeros is what a float's long form would bring in, as in 0.30000000000000004;
    // none of the exact amounts has one.
    EXPECT_EQ(packet.find("0000"), std::string::npos) << packet;
}

TEST_F(SalesOrderTest, BadOrdersAreRefusedWithTheirCodeAndWriteNothing)
{
    // The line is named only when the order has more than one. An exponent is worked out before
    // decimals are counted: 1E-5 is 0.00001, five decimals where PRICE keeps four. In the last row
    // each line is worth 9,000,000,000,000 and passes alone; only the sum of 18,000,000,000,000 is
    // refused, so the total needs a check of its own.
    struct Row {
        const char* name;
        std::vector<OrderLine> lines;
        Refusal code;
        // A part of the message is enough, so long texts can be cut short here.
        const char* text;
    } rows[] = {
        {"no lines", {}, Refusal::Malformed, "STORETRADELINES must hold 1 to 500 UREC records, not 0"},
        {"one line past the limit", manyLines(501), Refusal::Malformed, "not 501"},
        {"ten thousand lines", manyLines(10'000), Refusal::Malformed, "not 10000"},
        {"an item of another company in line 2",
         {{5, "1", "1"}, {61, "1", "1"}},
         Refusal::InvalidField,
         "Invalid ITEID '61' in line 2: no such item in company 1"},
        {"a bad quantity in line 3",
         {{5, "1", "1"}, {6, "1", "1"}, {7, "0", "1"}},
         Refusal::InvalidField,
         "Invalid PRIMARYQTY '0' in line 3: must be greater than zero"},
        {"one line keeps the texts it always had",
         {{5, "abc", "1"}},
         Refusal::InvalidField,
         "Invalid PRIMARYQTY 'abc': not a number"},
        {"a price of 40 digits",
         {{5, "1", "1234567890123456789012345678901234567890"}},
         Refusal::InvalidField,
         "Invalid PRICE '1234567890123456789012345678901234567890': too large (at most 11 digits before the "
         "point)"},
        {"a price with a decimal too many",
         {{5, "1", "0,12345"}},
         Refusal::TooPrecise,
         "Invalid PRICE '0,12345': more than 4 decimals (PRICE keeps 4; it is not rounded)"},
        {"a quantity with a decimal too many",
         {{5, "0.0005", "1"}},
         Refusal::TooPrecise,
         "Invalid PRIMARYQTY '0.0005': more than 3 decimals"},
        {"an exponent that asks for decimals",
         {{5, "1", "1E-5"}},
         Refusal::TooPrecise,
         "Invalid PRICE '1E-5': more than 4 decimals"},
        {"an exponent too large",
         {{5, "1E300", "1"}},
         Refusal::InvalidField,
         "Invalid PRIMARYQTY '1E300': too large"},
        {"both decimal separators",
         {{5, "1", "1.234,5"}},
         Refusal::InvalidField,
         "Invalid PRICE '1.234,5': not a number"},
        {"two signs", {{5, "--1", "1"}}, Refusal::InvalidField, "Invalid PRIMARYQTY '--1': not a number"},
        {"a negative price",
         {{5, "1", "-0,01"}},
         Refusal::InvalidField,
         "Invalid PRICE '-0,01': must be zero or more"},
        {"a line value past fifteen digits",
         {{5, "999999999999", "9999999"}},
         Refusal::InvalidField,
         "Invalid PRICE '9999999': the line's value (quantity × price) is too large"},
        {"a total past fifteen digits",
         {{5, "1000000000", "9000"}, {5, "1000000000", "9000"}},
         Refusal::InvalidField,
         "The document's total value is too large"},
    };
    // Taken once for the whole table: no row may write, so the same state must hold after each of
    // them.
    const std::string before = writtenState();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // All rows share one key. Had a refused order kept it, the next row, being another
        // document, would be answered with a conflict instead of its own code.
        const Refused refused = refusalOf(order(row.lines, "key-1"));
        EXPECT_EQ(refused.code, row.code) << refused.text;
        EXPECT_THAT(refused.text, HasSubstr(row.text));
        EXPECT_EQ(writtenState(), before) << "nothing written, the key not kept";
    }
}

TEST_F(SalesOrderTest, TheLineLimitIsASetting)
{
    // A second engine is opened on the same store with a limit of 2. Two lines must pass and three
    // must fail, which fixes the limit as inclusive, and the message must show the setting and not
    // the usual 500.
    EngineOptions options = dvk::testsupport::testEngineOptions();
    options.documentLines = 2;
    auto limited = temp.openEngine(options);
    // A reply is XML and so starts with an angle bracket, while a refusal is plain text; the tests
    // tell the two apart by this first character.
    EXPECT_THAT(limited->execute(order(manyLines(2))), StartsWith("<"));
    EXPECT_EQ(limited->execute(order(manyLines(3))), "STORETRADELINES must hold 1 to 2 UREC records, not 3");
}

TEST_F(SalesOrderTest, ARepeatUnderItsKeyGetsTheFirstReplyAndWritesNothing)
{
    const std::string document = order({{5, "3", "0,1"}, {7, "1", "2"}}, "order-2024-0001");
    const std::string first = engine().execute(document);
    ASSERT_THAT(first, StartsWith("<")) << first;
    // Taken after the first order, so it holds one document and one key; the repeats and the
    // conflict below must leave it as it is.
    const std::string after = writtenState();
    EXPECT_EQ(engine().execute(document), first) << "byte for byte";
    // The same order written otherwise (a comma for the point, the key in the header) is the
    // same document.
    EXPECT_EQ(sendWithHeader(order({{5, "3.0", "0.10"}, {7, "1", "2"}}), "order-2024-0001"), first);
    EXPECT_EQ(writtenState(), after);
    // The total is 3 × 0.1 + 1 × 2 = 2.3, and one such document means that neither repeat was
    // written.
    EXPECT_EQ(temp.count("SELECT COUNT(*) FROM FINTRADE WHERE TOTALVALUE = 2.3"), 1);

    // Another document under the key is refused; the key stays with the first.
    const Refused other = refusalOf(order({{5, "4", "0,1"}}, "order-2024-0001"));
    // The quantity is 4 instead of 3, so the content differs while the key is the same; a conflict
    // is the answer, not the first reply.
    EXPECT_EQ(other.code, Refusal::IdempotencyConflict);
    EXPECT_THAT(other.text, HasSubstr("The idempotency key 'order-2024-0001' was given to another document"));
    EXPECT_EQ(writtenState(), after);

    // Keys are per user: another user's key of the same text is another key.
    const std::string theirs = engine().execute(dvk::channel::buildOrderCommand(
        {"demo2", kDemoPassword, 5, "15/3/2024", 41, {{61, "1", "1"}}, "order-2024-0001"}));
    EXPECT_THAT(theirs, StartsWith("<")) << theirs;
    // One key for demo and one for demo2, with the same text; the repeats and the refused document
    // added none.
    EXPECT_EQ(temp.count("SELECT COUNT(*) FROM IDEMPOTENCYKEYS"), 2);

    // The kept replies are no business table: no query reads them.
    const std::string refused =
        engine().query("SELECT REPLY FROM IDEMPOTENCYKEYS", Credentials{"demo", kDemoPassword});
    EXPECT_FALSE(refused.starts_with("<")) << refused;
}

TEST_F(SalesOrderTest, AKeyIsKeptForItsLifetimeThenPruned)
{
    const std::string first = engine().execute(order({{5, "1", "1"}}, "k"));
    // The repeat at 23 hours gets the first reply but does not renew the key. Two hours later the
    // key is 25 hours old, past its 24, though it was last used only 2 hours before.
    temp.clock().advance(std::chrono::hours{23});
    EXPECT_EQ(engine().execute(order({{5, "1", "1"}}, "k")), first) << "kept within 24 hours";
    temp.clock().advance(std::chrono::hours{2});
    // Item 6 makes this another document, so a key still in force would answer with a conflict.
    const std::string later = engine().execute(order({{6, "1", "1"}}, "k"));
    EXPECT_THAT(later, StartsWith("<")) << "an expired key is free again";
    EXPECT_NE(later, first);
    EXPECT_EQ(temp.count("SELECT COUNT(*) FROM IDEMPOTENCYKEYS"), 1) << "the expired one pruned";
    // The first order and the later one; the repeat at 23 hours wrote no document.
    EXPECT_EQ(temp.count("SELECT COUNT(*) FROM FINTRADE WHERE USERNAME = 'demo'"), 2);
}

TEST_F(SalesOrderTest, BadKeysAreRefusedAndWriteNothing)
{
    struct Row {
        const char* name;
        std::string documentKey;
        // No value means the request has no such header, while an empty string means the header is
        // there with nothing in it, which is refused.
        std::optional<std::string> headerKey;
        const char* text;
    } rows[] = {
        {"longer than 255", std::string(256, 'k'), std::nullopt, "is longer than 255 characters"},
        {"control characters", "abc\x01\x02", std::nullopt, "may hold only visible ASCII characters"},
        {"a blank inside", "two words", std::nullopt, "may hold only visible ASCII characters"},
        {"beyond ASCII", "κλειδί", std::nullopt, "may hold only visible ASCII characters"},
        {"an empty header", "", std::string(), "in the Idempotency-Key header is empty"},
        {"empty quotes in the header", "", std::string("\"\""), "is empty"},
        {"header and document disagree", "a", std::string("b"), "name different keys"},
    };
    const std::string before = writtenState();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The order is built with a plain word as its key and the bad key is put in its place
        // afterwards, escaped for XML. This way it reaches the parser whatever the builder would
        // make of it. The 11 in the replacement is the length of that word and must change with
        // it.
        std::string document = order({{5, "1", "1"}}, row.documentKey.empty() ? "" : "placeholder");
        if (!row.documentKey.empty())
            document.replace(document.find("placeholder"), 11,
                             dvk::channel::escapeAttribute(row.documentKey));
        const Refused refused = refusalOf(document, row.headerKey);
        EXPECT_EQ(refused.code, Refusal::Malformed) << refused.text;
        EXPECT_THAT(refused.text, HasSubstr(row.text));
        EXPECT_EQ(writtenState(), before);
    }
    // The largest key, and the header's quoted form, are taken.
    EXPECT_THAT(engine().execute(order({{5, "1", "1"}}, std::string(255, 'k'))), StartsWith("<"));
    EXPECT_THAT(sendWithHeader(order({{5, "1", "1"}}), "\"quoted-key\""), StartsWith("<"));
    // The quotes around the header's value are not part of the key: it is stored, and found here,
    // without them.
    EXPECT_EQ(temp.count("SELECT COUNT(*) FROM IDEMPOTENCYKEYS WHERE IDEMKEY = 'quoted-key'"), 1);
}

}  // namespace
}  // namespace velquora::engine::testing
