/*
 * These tests run the command subcommand from its argument list to its output and compare the
 * printed XML document, the exit code and the error text. The password comes from the environment
 * variable VLQ_PASSWORD, which a test sets on its runner before the run. Documents are compared
 * byte for byte with golden files or literal text, or parsed again to show that the values survive
 * escaping. The later tests check that mistakes give exit code 2, a message and no document.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <pugixml.hpp>

#include "VlqRunner.h"
#include "support/TestData.h"

namespace dvk::cli {
namespace {

using testing::lineCount;
using testing::VlqRunner;

// Opens the file in binary mode because the documents use CR LF line ends, which text mode would
// change on Windows. A file that cannot be opened is reported by name and yields an empty string,
// so the comparison that uses it fails too.
std::string readGolden(const std::string& name)
{
    std::ifstream in(testsupport::testData("commands").append(name), std::ios::binary);
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// "Δήμος" in Windows-1253 and in UTF-8.
const std::string kGreekAnsi = "\xC4\xDE\xEC\xEF\xF2";
const std::string kGreekUtf8 = "Δήμος";

// A successful run writes the document to standard output and nothing to standard error, so the
// output can be piped on as it is.
TEST(CommandSubcommand, PrintsTheDocumentAndNothingElse)
{
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string password;  // VLQ_PASSWORD
        std::string expected;
    };
    // Fills every single-line field with values at the edges: a negative id, the largest 32-bit
    // id, and quantities and prices with both a comma and a point. The order of the options need
    // not match the order in the document.
    const std::vector<std::string> escapedInsert = {
        "command",    "insert", "-u",     "demo",       "--series", "1",   "--date",  "15/3/2024 10:30:00",
        "--customer", "-7",     "--item", "2147483647", "--qty",    "2,5", "--price", "3.10"};
    // The same arguments with ansi output must match the same golden file, since ASCII characters
    // have the same bytes in code page 1253 and in UTF-8.
    std::vector<std::string> escapedInsertAnsi = escapedInsert;
    escapedInsertAnsi.insert(escapedInsertAnsi.end(), {"--encoding", "ansi"});
    const Row rows[] = {
        {"general parameters, empty user and password",
         {"command", "genparams", "-u", ""},
         "",
         readGolden("genparams-empty.xml")},
        {"new record, empty user and password",
         {"command", "newrec", "--user="},
         "",
         readGolden("newrec-empty.xml")},
        {"insert with empty texts and ids 0",
         {"command", "insert", "-u", ""},
         "",
         readGolden("insert-empty.xml")},
        {"insert with every field and an escaped password", escapedInsert, "a\"&<>'b",
         readGolden("insert-escaped.xml")},
        {"ansi and utf8 agree on ASCII", escapedInsertAnsi, "a\"&<>'b", readGolden("insert-escaped.xml")},
        {"Greek user, utf8 by default",
         {"command", "genparams", "-u", kGreekUtf8},
         "",
         " <VLQCOMMAND>\r\n   <ACTDEF>\r\n     <AUTHDATA USER=\"" + kGreekUtf8 +
             "\" PASSWORD=\"\" />\r\n     <ACTDATA ACTION=\"VQ_GENPARAMS\" />\r\n   </ACTDEF>\r\n "
             "</VLQCOMMAND>"},
        {"Greek user, ansi writes the 1253 bytes",
         {"command", "genparams", "-u", kGreekUtf8, "--encoding", "ansi"},
         "",
         " <VLQCOMMAND>\r\n   <ACTDEF>\r\n     <AUTHDATA USER=\"" + kGreekAnsi +
             "\" PASSWORD=\"\" />\r\n     <ACTDATA ACTION=\"VQ_GENPARAMS\" />\r\n   </ACTDEF>\r\n "
             "</VLQCOMMAND>"},
    };
    // Each row gets its own runner, so no variable or output carries over. The password variable
    // is set even when it is empty, because an empty password is different from one that was not
    // supplied.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VlqRunner vlq;
        vlq.env.variables["VLQ_PASSWORD"] = row.password;
        const testing::Result r = vlq.run(row.args);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, row.expected);
        EXPECT_EQ(r.err, "");
    }
}

// Lines given as --line: one is the document the single-line flags write; several are one UREC
// each, in order; a key goes into ACTDATA.
TEST(CommandSubcommand, LinesAndAKeyGoIntoTheDocument)
{
    const std::vector<std::string> head = {"command",  "insert", "-u",     "demo",
                                           "--series", "1",      "--date", "15/3/2024"};
    // Runs the common insert arguments with extra ones added and returns the document. The exit
    // code is checked here, so the callers only need to compare text.
    const auto run = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = head;
        args.insert(args.end(), extra.begin(), extra.end());
        VlqRunner vlq;
        vlq.env.variables["VLQ_PASSWORD"] = "p";
        const testing::Result r = vlq.run(args);
        EXPECT_EQ(r.code, 0) << r.err;
        return r.out;
    };
    // A single --line must give exactly the document of the three separate flags. Comparing the
    // two outputs keeps this true even if the layout of the document changes.
    EXPECT_EQ(run({"--line", "12,2,3.50"}), run({"--item", "12", "--qty", "2", "--price", "3.50"}));
    // The second line uses semicolons, so the comma in 0,90 belongs to the price. The third
    // repeats item 12, which shows that lines with the same item are not merged.
    const std::string three = run({"--line", "12,2,3.50", "--line", "14;1;0,90", "--line", "12,3,0.1",
                                   "--idempotency-key", "order-1001"});
    EXPECT_NE(
        three.find(
            "<ACTDATA ACTION=\"DM_INSERT\" DMCLASS=\"TSTORECUSTTRADE\" IDEMPOTENCYKEY=\"order-1001\" />"),
        std::string::npos)
        << three;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(three.c_str())) << three;
    std::vector<std::string> lines;
    // Collects item, quantity and price of each record in document order, so a lost, merged or
    // reordered line shows up in one comparison. The texts are taken as written: 3.50 keeps its
    // zero and 0,90 its comma.
    for (pugi::xml_node line :
         doc.first_element_by_path("/VLQCOMMAND/TABLEDATA/STORETRADELINES/RECDATA").children())
        lines.push_back(std::string(line.attribute("ITEID").value()) + " " +
                        line.attribute("PRIMARYQTY").value() + " " + line.attribute("PRICE").value());
    EXPECT_EQ(lines, (std::vector<std::string>{"12 2 3.50", "14 1 0,90", "12 3 0.1"}));
}

// --omit-password leaves the attribute out, asks for nothing, and changes no other byte.
TEST(CommandSubcommand, APasswordLeftOutIsNotAskedFor)
{
    for (const char* kind : {"genparams", "newrec", "insert"}) {
        SCOPED_TRACE(kind);
        VlqRunner with;
        // Set but empty, so this run writes PASSWORD="" and serves as the pattern for the run
        // without a password.
        with.env.variables["VLQ_PASSWORD"] = "";
        const testing::Result empty = with.run({"command", kind, "-u", "demo"});
        VlqRunner without;  // no VLQ_PASSWORD and no terminal: a password would stop it
        const testing::Result omitted = without.run({"command", kind, "-u", "demo", "--omit-password"});
        ASSERT_EQ(omitted.code, 0) << omitted.err;
        std::string expected = empty.out;
        // The attribute with its leading blank is 12 characters: 1 blank, 8 letters, the equals
        // sign and 2 quotes. Taking the blank along matters, as two blanks would otherwise remain.
        // If the attribute were not found, erase would throw and fail the test.
        expected.erase(expected.find(" PASSWORD=\"\""), 12);
        EXPECT_EQ(omitted.out, expected);
        EXPECT_EQ(omitted.out.find("PASSWORD"), std::string::npos);
    }
    // Leaving the password out and giving an empty one contradict each other, so the two flags
    // together are a usage mistake.
    VlqRunner both;
    const testing::Result r =
        both.run({"command", "genparams", "-u", "demo", "--omit-password", "--no-password"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
}

// Parses the output again to check the escaping from the reader's side. Quantity and price go in
// as free text, so even <1> is accepted and has to come back unchanged.
TEST(CommandSubcommand, Utf8OutputIsAWellFormedDocumentCarryingTheTextAsTyped)
{
    VlqRunner vlq;
    vlq.env.variables["VLQ_PASSWORD"] = "a\"&<>'b";
    const testing::Result r =
        vlq.run({"command", "insert", "-u", kGreekUtf8, "--qty", "<1>", "--price", "Τιμή & 'φόρος'"});
    ASSERT_EQ(r.code, 0) << r.err;
    pugi::xml_document xml;
    // The encoding is given explicitly so that the parser does not guess it from the bytes.
    ASSERT_TRUE(xml.load_buffer(r.out.data(), r.out.size(), pugi::parse_default, pugi::encoding_utf8));
    const pugi::xml_node root = xml.child("VLQCOMMAND");
    const pugi::xml_node auth = root.child("ACTDEF").child("AUTHDATA");
    EXPECT_EQ(std::string(auth.attribute("USER").value()), kGreekUtf8);
    EXPECT_EQ(std::string(auth.attribute("PASSWORD").value()), "a\"&<>'b");
    // A missing element gives an empty node here, not a crash, and its attributes read as empty
    // text. A wrong path therefore fails in the comparisons below.
    const pugi::xml_node line =
        root.child("TABLEDATA").child("STORETRADELINES").child("RECDATA").child("UREC");
    EXPECT_EQ(std::string(line.attribute("PRIMARYQTY").value()), "<1>");
    EXPECT_EQ(std::string(line.attribute("PRICE").value()), "Τιμή & 'φόρος'");
}

// Every mistake must leave standard output empty, so that a script cannot take half a document for
// a whole one. The message is a single line that starts with the name of the subcommand.
TEST(CommandSubcommand, MistakesExitTwoWithOneLineAndNoOutput)
{
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string password;  // VLQ_PASSWORD; a prompt is never wanted for these
        const char* message;
    };
    // The messages are fragments to be found in the output, not whole lines. In 12,2,3,50 the
    // decimal comma makes four parts, so the message points to the form with semicolons. The bytes
    // C4 DE are no UTF-8, because C4 must be followed by a byte from 80 to BF. The character
    // beyond 16 bits has to appear in the message as its whole 4-byte sequence.
    const Row rows[] = {
        {"no command named", {"command", "-u", "x"}, "", "say which command"},
        {"unknown command", {"command", "delete", "-u", "x"}, "", "unknown command 'delete'"},
        {"two commands", {"command", "genparams", "newrec", "-u", "x"}, "", "unexpected argument 'newrec'"},
        {"no user", {"command", "genparams"}, "", "option -u USER is missing"},
        {"id not a number", {"command", "insert", "-u", "x", "--series", "abc"}, "", "--series"},
        {"id beyond 32 bits", {"command", "insert", "-u", "x", "--customer", "2147483648"}, "", "--customer"},
        {"id as a decimal", {"command", "insert", "-u", "x", "--item", "1.5"}, "", "--item"},
        {"unknown encoding",
         {"command", "genparams", "-u", "x", "--encoding", "latin1"},
         "",
         "--encoding takes ansi or utf8"},
        {"an insert field on another command",
         {"command", "genparams", "-u", "x", "--price", "1"},
         "",
         "--price belongs to insert only"},
        {"user with a character 1253 lacks",
         {"command", "genparams", "-u", "Жора"},
         "",
         "the user name holds a character that code page 1253 lacks: 'Ж'"},
        {"user with a character beyond 16 bits",
         {"command", "genparams", "-u", "a\xF0\x9F\x98\x80"},
         "",
         "lacks: '\xF0\x9F\x98\x80'"},
        {"user not valid UTF-8",
         {"command", "genparams", "-u", "\xC4\xDE"},
         "",
         "the user name is not valid UTF-8"},
        {"a line of two parts",
         {"command", "insert", "-u", "x", "--line", "12,2"},
         "",
         "--line needs ITEM,QTY,PRICE"},
        {"a line whose decimal commas make too many parts",
         {"command", "insert", "-u", "x", "--line", "12,2,3,50"},
         "",
         "ITEM;QTY;PRICE with decimal commas"},
        {"a line whose item is no id", {"command", "insert", "-u", "x", "--line", "a,1,1"}, "", "--line"},
        {"a line beside the single-line flags",
         {"command", "insert", "-u", "x", "--line", "1,1,1", "--item", "2"},
         "",
         "--item is for a document of one line"},
        {"an empty key", {"command", "insert", "-u", "x", "--idempotency-key", ""}, "", "needs a key"},
        {"a key on another command",
         {"command", "genparams", "-u", "x", "--idempotency-key", "k"},
         "",
         "--idempotency-key belongs to insert only"},
        {"price with a character 1253 lacks",
         {"command", "insert", "-u", "x", "--price", "5✓"},
         "",
         "--price holds a character that code page 1253 lacks"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VlqRunner vlq;
        vlq.env.variables["VLQ_PASSWORD"] = row.password;
        const testing::Result r = vlq.run(row.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.err.starts_with("vlq command: ")) << r.err;
        EXPECT_EQ(lineCount(r.err), 1u) << r.err;
    }
}

// For a user name the message quotes the character that cannot be converted. For a password it
// must not, so the test looks for both the readable part and the offending letter in the error
// text.
TEST(CommandSubcommand, APasswordThatCannotBeSentIsRefusedWithoutShowingIt)
{
    VlqRunner vlq;
    vlq.env.variables["VLQ_PASSWORD"] = "secretЖ";
    const testing::Result r = vlq.run({"command", "genparams", "-u", "x"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("the password holds a character that code page 1253 lacks"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("secret"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Ж"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace dvk::cli
