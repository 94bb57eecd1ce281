/*
 * Checks the command documents the channel builds, from their exact bytes to what an XML parser
 * reads back. Whole documents are compared with stored files, and further tests take apart the
 * layout, the escaping and the writing of ids, so a failure points at its cause. Most cases are
 * tables of named rows, run in a loop that puts the row's name into the failure message. One
 * insert command with awkward values serves both the byte comparison and the layout test.
 */
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <functional>
#include <iterator>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "channel/Commands.h"
#include "support/TestData.h"

namespace dvk::channel {
namespace {

// Read in binary so that CR LF is compared as stored. A missing file is reported here and read as
// empty, so the caller's comparison fails as well while the remaining rows still run.
std::string readGolden(const std::string& name)
{
    const std::string path = testsupport::testData("commands").append(name).string();
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot open " << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The text after the last CR LF is added even when empty, so n breaks give n + 1 lines and a
// trailing break would show up as an extra empty line.
std::vector<std::string> splitCrLf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
        lines.push_back(text.substr(start, at - start));
    lines.push_back(text.substr(start));
    return lines;
}

// Holds all five characters that need escaping in the password, and a negative and the largest id,
// so that one document covers them together.
InsertValues escapedInsert()
{
    InsertValues v;
    v.user = "demo";
    v.password = "a\"&<>'b";
    v.seriesId = 1;
    v.documentDate = "15/3/2024 10:30:00";
    v.customerId = -7;
    v.itemId = INT32_MAX;
    v.quantity = "2,5";
    v.price = "3.10";
    return v;
}

// The stored files fix every byte, so an intended change in a builder needs its file changed too.
TEST(Commands, MatchReviewedDocumentsByteForByte)
{
    struct Row {
        const char* name;
        const char* golden;
        size_t expectedSize;  // 0: no fixed figure
        std::function<std::string()> build;
    };
    const Row rows[] = {
        {"general parameters, empty credentials", "genparams-empty.xml", 135,
         [] { return buildGenParamsCommand("", ""); }},
        {"new record, empty credentials", "newrec-empty.xml", 158, [] { return buildNewRecCommand("", ""); }},
        {"insert, empty texts and ids 0", "insert-empty.xml", 451, [] { return buildInsertCommand({}); }},
        {"insert with every escape, negative and largest ids", "insert-escaped.xml", 0,
         [] { return buildInsertCommand(escapedInsert()); }},
        {"general parameters with escapes in the user name", "genparams-escaped.xml", 0,
         [] { return buildGenParamsCommand("O'Brien & Co", "<x>"); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string built = row.build();
        EXPECT_EQ(built, readGolden(row.golden));
        // The size is held apart from the stored file, so changing the builder and its file
        // together still fails until the figure here is changed.
        if (row.expectedSize != 0) {
            EXPECT_EQ(built.size(), row.expectedSize);
        }
    }
}

TEST(Commands, LinesAreIndentedByDepthWithoutTrailingBreak)
{
    const std::string doc = buildInsertCommand(escapedInsert());
    ASSERT_FALSE(doc.ends_with("\n"));
    // Compares the first LF with the first CR LF. With no line break at all the left side is npos
    // and the right wraps round to 0, so that fails too.
    EXPECT_EQ(doc.find('\n'), doc.find("\r\n") + 1) << "every LF follows a CR";
    const std::vector<std::string> lines = splitCrLf(doc);
    ASSERT_EQ(lines.size(), 18u);
    // One entry for each of the 18 lines. An element at depth d starts at column 1 + 2d, so the
    // outermost has 1 blank and the deepest, at depth 4, has 9. The size check above keeps the
    // loop inside this array.
    const size_t indents[] = {1, 3, 5, 5, 3, 3, 5, 7, 9, 7, 5, 5, 7, 9, 7, 5, 3, 1};
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i + 1) + ": " + lines[i]);
        EXPECT_EQ(lines[i].find_first_not_of(' '), indents[i]);
        EXPECT_EQ(lines[i][indents[i]], '<');
        EXPECT_TRUE(lines[i].ends_with(">"));
        EXPECT_EQ(lines[i].find('\r'), std::string::npos);
    }
}

TEST(Commands, EscapesExactlyTheFiveMarkupCharacters)
{
    struct Row {
        const char* name;
        std::string in;
        std::string out;
    };
    // Already escaped text gets no special treatment: "&amp;" must become "&amp;amp;", or the
    // reader would get back "&" instead of what was typed. The inner NUL rows give their length,
    // since a plain literal would end at the NUL.
    const Row rows[] = {
        {"empty", "", ""},
        {"the five", "&<>\"'", "&amp;&lt;&gt;&quot;&apos;"},
        {"an entity-looking text is escaped again", "&amp;", "&amp;amp;"},
        {"Greek 1253 bytes pass unchanged", "\xC4\xE7\xEC\xDC\xF2", "\xC4\xE7\xEC\xDC\xF2"},
        {"controls and the bytes 1253 leaves undefined pass unchanged", "a\tb\r\nc\x81\xFF",
         "a\tb\r\nc\x81\xFF"},
        {"an inner NUL is kept", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(escapeAttribute(row.in), row.out);
    }
}

TEST(Commands, IdsAreWrittenInPlainDecimal)
{
    struct Row {
        const char* name;
        int32_t id;
        const char* text;
    };
    // The smallest id is the awkward one: its magnitude, 2147483648, does not fit in an int32_t,
    // so code that negates before writing would overflow.
    const Row rows[] = {
        {"zero", 0, "0"},
        {"negative", -42, "-42"},
        {"smallest", INT32_MIN, "-2147483648"},
        {"largest", INT32_MAX, "2147483647"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        InsertValues v;
        v.seriesId = row.id;
        v.customerId = row.id;
        v.itemId = row.id;
        const std::string doc = buildInsertCommand(v);
        // The three attributes are searched for as one text, which fixes their order as well as
        // the two ids; the empty date comes from the untouched default.
        EXPECT_NE(doc.find(std::string("DSRID=\"") + row.text + "\" FTRDATE=\"\" CUSID=\"" + row.text + "\""),
                  std::string::npos);
        EXPECT_NE(doc.find(std::string("ITEID=\"") + row.text + "\""), std::string::npos);
    }
}

// Whatever the user types, an XML parser must read back exactly what was typed.
TEST(Commands, HostileCredentialsComeBackFromAnXmlParserUnchanged)
{
    // Each value would change the document if written raw. "&#65;" would come back as "A", and the
    // last one would close the attribute and open an ACTDATA element of its own.
    const std::string values[] = {"a\"&<>'b", "]]>", "<!-- x -->", "&#65;", "\"/><ACTDATA ACTION=\"DROP\""};
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        const std::string doc = buildGenParamsCommand(value, value);
        pugi::xml_document xml;
        ASSERT_TRUE(xml.load_buffer(doc.data(), doc.size()));
        const pugi::xml_node auth = xml.child("VLQCOMMAND").child("ACTDEF").child("AUTHDATA");
        EXPECT_EQ(std::string(auth.attribute("USER").value()), value);
        EXPECT_EQ(std::string(auth.attribute("PASSWORD").value()), value);
        // Still two children under ACTDEF, so no value has turned into an element.
        EXPECT_EQ(std::distance(xml.child("VLQCOMMAND").child("ACTDEF").begin(),
                                xml.child("VLQCOMMAND").child("ACTDEF").end()),
                  2);
    }
}

}  // namespace
}  // namespace dvk::channel
