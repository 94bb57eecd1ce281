// Command documents through the engine: login parameters, new record, inserting a sales
// document, and every way a command can be wrong.
#include <gmock/gmock.h>

#include <pugixml.hpp>

#include "channel/Replies.h"
#include "server/engine/PasswordHasher.h"
#include "support/CommandFixture.h"
#include "text/Utf.h"

namespace velquora::engine::testing {
namespace {

using dvk::testsupport::kDemoPassword;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs command documents through the engine and checks both the reply and what the store holds
// afterwards. An accepted command answers with XML under VLQREPLY, which is parsed here and read
// by element path; a refused one answers with plain text that does not start with '<'. The refusal
// tests for inserts and malformed commands take writtenState() first and compare it again later,
// so a partial write shows. The returned node points into the caller's document, which must
// therefore outlive it; a path that is not found gives an empty node whose attributes read as "".
pugi::xml_node replyElement(pugi::xml_document& doc, const std::string& reply, const char* path)
{
    // EXPECT and not ASSERT, because GoogleTest's fatal assertions need a function that returns
    // void. After a failed parse the caller goes on with an empty node.
    EXPECT_TRUE(doc.load_string(reply.c_str())) << reply;
    return doc.first_element_by_path(path);
}

TEST_F(CommandTest, GeneralParametersNameTheCompanyTheClientReads)
{
    struct Row {
        const char* user;
        int company;
        const char* companyName;
    } rows[] = {{"demo", 1, "Αιγαίο Τρόφιμα Α.Ε."}, {"demo2", 2, "Ορεινή Γεύση Ο.Ε."}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.user);
        std::string reply = engine().execute(generalParametersCommand(row.user, kDemoPassword));
        ASSERT_THAT(reply, StartsWith("<"));
        // Reads the company through the channel's own parser as well as through pugixml below, so
        // the reply must suit both readers.
        EXPECT_EQ(dvk::channel::extractCompanyId(reply), row.company);
        pugi::xml_document doc;
        pugi::xml_node params = replyElement(doc, reply, "/VLQREPLY/GENPARAMS");
        EXPECT_STREQ(params.attribute("COMPANYNAME").value(), row.companyName);
        EXPECT_STREQ(params.attribute("USER").value(), row.user);
        // A constant date, so the test depends on the fixture's engine running on a fixed day and
        // not on today's.
        EXPECT_STREQ(params.attribute("SERVERDATE").value(), "2024-03-15");
    }
}

// The same command with '&' and the first kappa written as numeric character references.
std::string withReferences(std::string document)
{
    // The replaced lengths are in bytes: "&amp;" is five, and kappa (U+03BA) is two in UTF-8. The
    // document must therefore be UTF-8 and hold both, since replace throws when find returns npos.
    // 38 is the decimal code of '&'.
    document.replace(document.find("&amp;"), 5, "&#38;");
    document.replace(document.find("\u03BA"), 2, "&#x3BA;");
    return document;
}

// The three documents differ as bytes but must decode to one user name and password, or the check
// against the stored hash fails. Kappa, for example, is CE BA in UTF-8, EA in Windows-1253 and
// &#x3BA; as a reference. The password also holds the characters XML markup uses, which tests the
// unescaping.
TEST_F(CommandTest, CredentialsArriveInEitherEncodingAndWithEscapes)
{
    PasswordHasher hasher(PasswordCost::Minimum);
    // The user has to be in the store before the commands run. Company 2 tells this login apart
    // from demo, who belongs to company 1.
    temp.store().addUser({"Γιώργος", 2, hasher.hash("κωδικός&\"<'>")});
    const std::string utf8 = generalParametersCommand("Γιώργος", "κωδικός&\"<'>");
    struct Row {
        const char* name;
        std::string document;
    } rows[] = {
        {"UTF-8 (sent from the request editor)", utf8},
        {"Windows-1253 (the login's own command)", dvk::text::utf8ToAnsi(utf8)},
        {"character references, decimal and hex", withReferences(utf8)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(dvk::channel::extractCompanyId(engine().execute(row.document)), 2);
    }
}

TEST_F(CommandTest, NewRecordOffersTheDefaults)
{
    std::string reply = engine().execute(newRecordCommand("demo", kDemoPassword));
    pugi::xml_document doc;
    pugi::xml_node header = replyElement(doc, reply, "/VLQREPLY/TABLEDATA/FINTRADE/RECDATA/UREC");
    EXPECT_STREQ(header.attribute("DSRID").value(), "1");
    EXPECT_STREQ(header.attribute("FTRDATE").value(), "2024-03-15");
    EXPECT_STREQ(header.attribute("CUSID").value(), "");
    pugi::xml_node line = doc.first_element_by_path("/VLQREPLY/TABLEDATA/STORETRADELINES/RECDATA/UREC");
    // Defaults are compared as text, so the number format counts too: "1.0" or "0.00" would fail.
    EXPECT_STREQ(line.attribute("PRIMARYQTY").value(), "1");
    EXPECT_STREQ(line.attribute("PRICE").value(), "0");
}

// The rows build on one another and must run in this order against one store. Series 1 gives out 1
// and then 2, while series 2 starts again at 1, which shows that each of these series keeps its
// own counter. The trade code is the series' prefix with the number padded to six digits, so
// number 2 in series 1 reads ΤΔΑ-000002.
TEST_F(CommandTest, InsertWritesHeaderAndLineAndNumbersPerSeries)
{
    struct Row {
        const char* name;
        // Fields left out keep the defaults of InsertFields, so {} stands for a complete,
        // acceptable document.
        InsertFields fields;
        const char* number;
        const char* tradeCode;
    } rows[] = {
        {"first in series 1", {}, "1", "ΤΔΑ-000001"},
        {"second in series 1, ISO date, point", {.date = "2024-03-16", .price = "3.5"}, "2", "ΤΔΑ-000002"},
        {"first in series 2, date with time, zero price",
         {.series = "2", .date = "16/3/2024 10:15:00 πμ", .price = "0"},
         "1",
         "ΤΠΑ-000001"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string reply = insert(row.fields);
        pugi::xml_document doc;
        pugi::xml_node header = replyElement(doc, reply, "/VLQREPLY/FINTRADE");
        EXPECT_STREQ(header.attribute("DSRNUMBER").value(), row.number);
        EXPECT_STREQ(header.attribute("TRADECODE").value(), row.tradeCode);
        const std::string id = header.attribute("ID").value();
        // Matching the ID from the reply together with company and number ties what the client was
        // told to the row that was stored.
        EXPECT_EQ(temp.count("SELECT COUNT(*) FROM FINTRADE WHERE ID = " + id +
                             " AND COMID = 1 AND DSRNUMBER = " + row.number),
                  1);
        EXPECT_EQ(temp.count("SELECT COUNT(*) FROM STORETRADELINES WHERE FTRID = " + id), 1);
    }
    // Checks the first row's document, which gets ID 1 in a fresh store. Its line value is worked
    // out from the defaults: 2 x 12.5 = 25.
    EXPECT_EQ(
        temp.count("SELECT COUNT(*) FROM STORETRADELINES WHERE FTRID = 1 AND ITEID = 5 AND PRIMARYQTY = 2 "
                   "AND PRICE = 12.5 AND LINEVALUE = 25"),
        1);
    // The time must survive the change from "16/3/2024 10:15:00 πμ" to ISO form, with the morning
    // marker leaving 10 as it is. The second row has the same day but no time, so it does not
    // match and the count stays 1.
    EXPECT_EQ(temp.count("SELECT COUNT(*) FROM FINTRADE WHERE FTRDATE = '2024-03-16 10:15:00'"), 1);
}

// Each row spoils one field and leaves the others at defaults that an insert accepts, so the
// refusal can come from that field alone. Similar mistakes must get different reasons: series 5
// exists but in another company, 999 exists nowhere, and 4 is in the right company but of the
// wrong kind. Likewise "1,2,3" is not a number, while 1E300 is one but too large.
TEST_F(CommandTest, RefusedInsertNamesFieldAndValueAndWritesNothing)
{
    // Company 1 has series 1-3 for sales and 4 for credit notes, customers 1-40, items
    // 1-60; company 2 has series 5-6, customers 41-50, items 61-75.
    struct Row {
        const char* name;
        InsertFields fields;
        // The start of the refusal, not all of it. "Invalid DSRID '0'" fixes the field and the
        // value but leaves the wording of the reason open.
        const char* expected;
    } rows[] = {
        {"series of another company", {.series = "5"}, "Invalid DSRID '5': no such series in company 1"},
        {"series that does not exist", {.series = "999"}, "Invalid DSRID '999': no such series"},
        {"series that is not for sales", {.series = "4"}, "Invalid DSRID '4': not a sales series"},
        {"series never chosen", {.series = "0"}, "Invalid DSRID '0'"},
        {"series not a number", {.series = "ΤΔΑ"}, "Invalid DSRID 'ΤΔΑ': not a whole number"},
        {"customer of another company",
         {.customer = "41"},
         "Invalid CUSID '41': no such customer in company 1"},
        {"item of another company", {.item = "61"}, "Invalid ITEID '61': no such item in company 1"},
        {"item never picked", {.item = "0"}, "Invalid ITEID '0'"},
        {"zero quantity", {.quantity = "0"}, "Invalid PRIMARYQTY '0': must be greater than zero"},
        {"negative quantity", {.quantity = "-1"}, "Invalid PRIMARYQTY '-1': must be greater than zero"},
        {"empty quantity (nothing picked)", {.quantity = ""}, "Invalid PRIMARYQTY '': not a number"},
        {"quantity with two separators", {.quantity = "1,2,3"}, "Invalid PRIMARYQTY '1,2,3': not a number"},
        {"absurd quantity", {.quantity = "1E300"}, "Invalid PRIMARYQTY '1E300': too large"},
        {"negative price", {.price = "-0,01"}, "Invalid PRICE '-0,01': must be zero or more"},
        {"price in words", {.price = "δωρεάν"}, "Invalid PRICE 'δωρεάν': not a number"},
        {"impossible date", {.date = "31/2/2024"}, "Invalid FTRDATE '31/2/2024': not a date"},
        {"empty date", {.date = ""}, "Invalid FTRDATE '': not a date"},
    };
    // Taken once, before the first row. As no row may write, the same snapshot serves for all of
    // them, and the trace names the first row that breaks it.
    const std::string before = writtenState();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_THAT(insert(row.fields), StartsWith(row.expected));
        EXPECT_EQ(writtenState(), before);
    }
}

TEST_F(CommandTest, LongOrControlValuesAreShownCut)
{
    InsertFields fields;
    // The final x makes the value 101 characters long and no number at all, so the expected reason
    // is "not a number" and not "too large". The refusal shows the first 40 nines followed by
    // "...".
    fields.price = std::string(100, '9') + "x";
    std::string reply = insert(fields);
    EXPECT_THAT(reply, StartsWith("Invalid PRICE '" + std::string(40, '9') + "...': not a number"));
}

// The rows go from the outside of the document inwards: well-formedness, root, ACTDEF and its
// children, action and class, then tables, records and fields. Names the engine does not know are
// refused and not skipped, because an ignored DISCOUNT or PAYMENTS would let the sender believe it
// had been stored. In the entity row, b would expand to 100 letters; the row expects an ordinary
// login refusal instead.
TEST_F(CommandTest, MalformedCommandsGetAClearTextAndChangeNothing)
{
    // Must stay a login the engine accepts, so that the refusals expected of wrapped rows come
    // from the rest of the document.
    const std::string auth = "<AUTHDATA USER=\"demo\" PASSWORD=\"demo-secret\"/>";
    // Places actdata beside the credentials inside ACTDEF, and tables after ACTDEF as its sibling.
    // Leaving tables out gives the insert without TABLEDATA.
    auto wrap = [&](const std::string& actdata, const std::string& tables = "") {
        return "<VLQCOMMAND><ACTDEF>" + auth + actdata + "</ACTDEF>" + tables + "</VLQCOMMAND>";
    };
    const std::string insertAct = "<ACTDATA ACTION=\"DM_INSERT\" DMCLASS=\"TSTORECUSTTRADE\"/>";
    // This header and the line below are acceptable parts. A row keeps one of them and replaces or
    // omits the other, which confines its mistake to one table.
    const std::string header =
        "<FINTRADE><RECDATA><UREC DSRID=\"1\" FTRDATE=\"15/3/2024\" CUSID=\"3\"/></RECDATA>"
        "</FINTRADE>";
    const std::string line =
        "<STORETRADELINES><RECDATA><UREC ITEID=\"5\" PRIMARYQTY=\"1\" PRICE=\"1\"/></RECDATA>"
        "</STORETRADELINES>";
    struct Row {
        const char* name;
        std::string document;
        // Looked for anywhere in the reply, so a row may give just the telling part, as "appears
        // twice" does.
        const char* expected;
    } rows[] = {
        {"empty document", "", "The command is not well-formed XML"},
        {"not XML", "hello", "The command is not well-formed XML: No document element found"},
        {"cut short", " <VLQCOMMAND>\r\n   <ACTDEF>", "The command is not well-formed XML"},
        {"other root", "<COMMAND/>", "The command's root element must be VLQCOMMAND, not COMMAND"},
        {"no ACTDEF", "<VLQCOMMAND/>", "The command has no ACTDEF element in VLQCOMMAND"},
        {"no AUTHDATA", "<VLQCOMMAND><ACTDEF><ACTDATA ACTION=\"VQ_GENPARAMS\"/></ACTDEF></VLQCOMMAND>",
         "The command has no AUTHDATA element in ACTDEF"},
        {"two AUTHDATA",
         "<VLQCOMMAND><ACTDEF>" + auth + auth +
             "<ACTDATA ACTION=\"VQ_GENPARAMS\"/></ACTDEF>"
             "</VLQCOMMAND>",
         "The command has more than one AUTHDATA element in ACTDEF"},
        {"no PASSWORD",
         "<VLQCOMMAND><ACTDEF><AUTHDATA USER=\"demo\"/><ACTDATA ACTION=\"VQ_GENPARAMS\"/></ACTDEF>"
         "</VLQCOMMAND>",
         "The AUTHDATA element has no PASSWORD attribute"},
        {"no ACTION", wrap("<ACTDATA/>"), "The ACTDATA element has no ACTION attribute"},
        {"unknown action", wrap("<ACTDATA ACTION=\"DM_DELETE\" DMCLASS=\"TSTORECUSTTRADE\"/>"),
         "Unknown action 'DM_DELETE'"},
        {"insert without class",
         wrap("<ACTDATA ACTION=\"DM_INSERT\"/>", "<TABLEDATA>" + header + line + "</TABLEDATA>"),
         "The action DM_INSERT needs a DMCLASS attribute"},
        {"unknown class", wrap("<ACTDATA ACTION=\"DM_NEWREC\" DMCLASS=\"TCUSTOMER\"/>"),
         "Unknown business class 'TCUSTOMER' for the action DM_NEWREC"},
        {"insert without TABLEDATA", wrap(insertAct), "The DM_INSERT command has no TABLEDATA"},
        {"insert without lines", wrap(insertAct, "<TABLEDATA>" + header + "</TABLEDATA>"),
         "The command has no STORETRADELINES table in TABLEDATA"},
        {"two header records",
         wrap(insertAct,
              "<TABLEDATA><FINTRADE><RECDATA><UREC DSRID=\"1\" FTRDATE=\"15/3/2024\" CUSID=\"3\"/>"
              "<UREC DSRID=\"1\" FTRDATE=\"15/3/2024\" CUSID=\"3\"/></RECDATA></FINTRADE>" +
                  line + "</TABLEDATA>"),
         "FINTRADE must hold exactly one UREC record, not 2"},
        {"header field missing",
         wrap(insertAct,
              "<TABLEDATA><FINTRADE><RECDATA><UREC DSRID=\"1\" CUSID=\"3\"/></RECDATA></FINTRADE>" + line +
                  "</TABLEDATA>"),
         "The FINTRADE record has no FTRDATE field"},
        {"unknown field would be lost",
         wrap(insertAct, "<TABLEDATA>" + header +
                             "<STORETRADELINES><RECDATA><UREC ITEID=\"5\" PRIMARYQTY=\"1\" "
                             "PRICE=\"1\" DISCOUNT=\"10\"/></RECDATA></STORETRADELINES></TABLEDATA>"),
         "STORETRADELINES has no field DISCOUNT"},
        {"field given twice",
         wrap(insertAct, "<TABLEDATA>" + header +
                             "<STORETRADELINES><RECDATA><UREC ITEID=\"5\" PRIMARYQTY=\"1\" "
                             "PRICE=\"1\" PRICE=\"2\"/></RECDATA></STORETRADELINES></TABLEDATA>"),
         "appears twice"},
        {"header without RECDATA",
         wrap(insertAct, "<TABLEDATA><FINTRADE><UREC DSRID=\"1\"/></FINTRADE>" + line + "</TABLEDATA>"),
         "The command has no RECDATA element in FINTRADE"},
        {"unknown table would be lost",
         wrap(insertAct, "<TABLEDATA>" + header + line + "<PAYMENTS/></TABLEDATA>"),
         "Unknown table PAYMENTS in TABLEDATA of TSTORECUSTTRADE"},
        {"wrong password", insertCommand("demo", "guess", {}), "Invalid user name or password"},
        {"entity bomb is not expanded",
         "<!DOCTYPE x [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
         "<VLQCOMMAND><ACTDEF><AUTHDATA USER=\"&b;\" PASSWORD=\"x\"/><ACTDATA ACTION=\"VQ_GENPARAMS\"/>"
         "</ACTDEF></VLQCOMMAND>",
         "Invalid user name or password"},
        // XML allows no reference to NUL, surrogates or beyond U+10FFFF; taken as they came,
        // a NUL cut the password short and the others put broken text into replies.
        {"NUL by reference would cut the password",
         "<VLQCOMMAND><ACTDEF><AUTHDATA USER=\"demo\" PASSWORD=\"demo-secret&#0;x\"/>"
         "<ACTDATA ACTION=\"VQ_GENPARAMS\"/></ACTDEF></VLQCOMMAND>",
         "The command holds a character reference XML does not allow: &#0;"},
        {"reference beyond Unicode in a field",
         wrap(insertAct,
              "<TABLEDATA><FINTRADE><RECDATA><UREC DSRID=\"1\" FTRDATE=\"15/3/2024 1:0&#x31E308A3;\" "
              "CUSID=\"3\"/></RECDATA></FINTRADE>" +
                  line + "</TABLEDATA>"),
         "The command holds a character reference XML does not allow: &#x31E308A3;"},
        {"surrogate by reference", wrap("<ACTDATA ACTION=\"VQ_GEN&#xD800;PARAMS\"/>"),
         "The command holds a character reference XML does not allow: &#xD800;"},
        {"reference without digits", wrap("<ACTDATA ACTION=\"&#x;\"/>"),
         "The command holds a character reference XML does not allow: &#x;"},
        {"reference never closed", wrap("<ACTDATA ACTION=\"VQ&#65\"/>"),
         "The command holds a character reference XML does not allow: &#65"},
    };
    const std::string before = writtenState();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string reply = engine().execute(row.document);
        EXPECT_THAT(reply, HasSubstr(row.expected));
        // Guards the next check, as front() on an empty string is undefined. It also means that
        // even the empty document must be answered with a text.
        ASSERT_FALSE(reply.empty());
        EXPECT_NE(reply.front(), '<');
        EXPECT_EQ(writtenState(), before);
    }
}

// Tries each proper prefix of a valid insert, from 0 bytes up to one byte short of the whole, as a
// broken transfer might deliver it. None may be taken for a complete command.
TEST_F(CommandTest, EveryTruncatedInsertIsRefusedAndWritesNothing)
{
    const std::string document = insertCommand("demo", kDemoPassword, {});
    const std::string before = writtenState();
    for (std::size_t length = 0; length < document.size(); ++length) {
        std::string reply = engine().execute(document.substr(0, length));
        ASSERT_FALSE(reply.empty()) << length;
        ASSERT_NE(reply.front(), '<') << "accepted at length " << length;
    }
    // One comparison after the loop is enough, since a document written at some length would still
    // be there. It has to come before the full command below, which does write.
    EXPECT_EQ(writtenState(), before);
    // The uncut document is accepted, which shows that the refusals above came from the cuts and
    // not from some other mistake in it.
    EXPECT_THAT(engine().execute(document), StartsWith("<"));
}

}  // namespace
}  // namespace velquora::engine::testing
