// The indented view of a reply: well-formed XML laid out one element to a line with its bytes
// kept; anything else is never mended, only placed.
#include <gtest/gtest.h>

#include <string>

#include "channel/PrettyXml.h"

using dvk::channel::prettyXml;

// The expected texts fix the layout: two blanks for each depth, CR LF between lines and none at
// the end, a blank before "/>". An element that holds only text stays on one line.
TEST(PrettyXml, WellFormedXmlIsIndentedWithItsBytesKept)
{
    struct Row {
        const char* name;
        std::string xml;
        std::string expected;
    };
    // The code page row is not valid UTF-8 and must still pass byte for byte, so the layout may
    // not depend on decoding the text.
    const Row rows[] = {
        {"a packet on one line",
         R"(<?xml version="1.0" encoding="UTF-8"?><DATAPACKET><ROWDATA><ROW ID="1"/><ROW ID="2"/></ROWDATA></DATAPACKET>)",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<DATAPACKET>\r\n  <ROWDATA>\r\n    <ROW ID=\"1\" "
         "/>\r\n"
         "    <ROW ID=\"2\" />\r\n  </ROWDATA>\r\n</DATAPACKET>"},
        {"Greek in UTF-8", "<A N=\"\xCE\x91\xCE\xB2\">\xCE\xB3</A>",
         "<A N=\"\xCE\x91\xCE\xB2\">\xCE\xB3</A>"},
        {"Greek in the code page", "<A N=\"\xC1\xE2\"><B>\xE3</B></A>",
         "<A N=\"\xC1\xE2\">\r\n  <B>\xE3</B>\r\n</A>"},
        {"blanks and line breaks between elements", "<A>\r\n   <B/>\n</A>\r\n", "<A>\r\n  <B />\r\n</A>"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto pretty = prettyXml(row.xml);
        ASSERT_TRUE(pretty.wellFormed) << pretty.error;
        EXPECT_EQ(pretty.text, row.expected);
    }
}

// A failure leaves the text empty and puts the place into the error.
TEST(PrettyXml, TextThatIsNoWellFormedXmlSaysWhereItFailed)
{
    struct Row {
        const char* name;
        std::string text;
        std::string where;
    };
    const Row rows[] = {
        {"an error text", "Wrong password", "line 1, column "},
        {"empty", "", "line 1, column 1"},
        {"tags that do not match, on line 2", "<A>\r\n<B></C></A>", "line 2, column "},
        {"cut short", "<A><B", "line 1, column "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto pretty = prettyXml(row.text);
        EXPECT_FALSE(pretty.wellFormed);
        EXPECT_TRUE(pretty.text.empty());
        // rfind from position 0 finds the text only at the very start, so this is a test for a
        // prefix.
        EXPECT_EQ(pretty.error.rfind(row.where, 0), 0u) << pretty.error;
    }
}
