// vlq packet: a packet file or standard input shown as fields and rows, or as CSV; a bad
// packet gives the reader's message and exit 1.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "VlqRunner.h"
#include "cli/RowText.h"
#include "clientdata/ClientDataSet.h"
#include "support/TestData.h"
#include "text/Utf.h"

namespace dvk::cli {
namespace {

using testing::Result;

// Ends with a slash because file names are joined to it by plain string concatenation.
const std::string kPackets = testsupport::testData("packets/").string();

// Runs the program with the given text as standard input and collects the exit code and both
// outputs. The streams, the environment and the terminal are created anew for each call, so runs
// do not affect one another.
Result runWithInput(const std::vector<std::string>& args, const std::string& input)
{
    testing::FakeEnvironment env;
    testing::FakeTerminal terminal;
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    Context ctx{in, out, err, env, terminal, nullptr};
    Result r;
    r.code = runVlq(args, ctx);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// A packet without a declared encoding whose last row holds code page bytes. That row is an
// ordinary literal because a raw one would keep \xC1 as four characters. The bytes C1 E8 DE ED E1
// are the word Αθήνα in Windows-1253.
const std::string kSmall =
    R"(<?xml version="1.0" standalone="yes"?>  <DATAPACKET Version="2.0"><METADATA><FIELDS>)"
    R"(<FIELD attrname="ID" fieldtype="i4"/><FIELD attrname="NAME" fieldtype="string" WIDTH="20"/>)"
    R"(</FIELDS><PARAMS/></METADATA><ROWDATA><ROW ID="7" NAME="a, &quot;b&quot;"/>)"
    "<ROW ID=\"12\" NAME=\"\xC1\xE8\xDE\xED\xE1\"/></ROWDATA></DATAPACKET>";

// Dates, NULL beside the empty text, exact decimals and awkward characters, as programs read them.
const std::string kTyped =
    R"(<?xml version="1.0" standalone="yes"?><DATAPACKET Version="2.0"><METADATA><FIELDS>)"
    R"(<FIELD attrname="ID" fieldtype="i4"/><FIELD attrname="NAME" fieldtype="string" WIDTH="20"/>)"
    R"(<FIELD attrname="DAY" fieldtype="date"/><FIELD attrname="AT" fieldtype="dateTime"/>)"
    R"(<FIELD attrname="PRICE" fieldtype="r8"/><FIELD attrname="AMOUNT" fieldtype="fixedFMT" DECIMALS="4" WIDTH="20"/>)"
    R"(<FIELD attrname="OK" fieldtype="boolean"/></FIELDS><PARAMS/></METADATA><ROWDATA>)"
    R"(<ROW ID="1" NAME="" DAY="20240315" AT="20240315T10:30:05000" PRICE="0.1" AMOUNT="12345678901234.5678" OK="TRUE"/>)"
    R"(<ROW ID="2" NAME="a&#9;b\c&#10;d"/></ROWDATA></DATAPACKET>)";

// All formats read the same packet, whose first row has an empty NAME and whose second row lacks
// every column after NAME. The first must come out as empty text and the others as NULL.
TEST(PacketSubcommand, FormatsForProgramsTellNullFromEmptyAndWriteIsoDates)
{
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string out;
    };
    // In csv NULL is an empty field by default, so empty text needs quotes to differ from it; with
    // --null NULL the quotes are no longer needed. In tsv a backslash in the data is doubled, so a
    // text \N would be written \\N and cannot be confused with the NULL marker. AMOUNT has 18
    // digits, more than a double keeps exactly, so it must not pass through one on its way to the
    // output.
    const Row rows[] = {
        {"csv: NULL empty, the empty text quoted",
         {"packet", "-", "--format", "csv"},
         "ID,NAME,DAY,AT,PRICE,AMOUNT,OK\n"
         "1,\"\",2024-03-15,2024-03-15T10:30:05,0.1,12345678901234.5678,True\n"
         "2,\"a\tb\\c\nd\",,,,,\n"},
        {"csv with --null and --no-header",
         {"packet", "-", "--format", "csv", "--null", "NULL", "--no-header"},
         "1,,2024-03-15,2024-03-15T10:30:05,0.1,12345678901234.5678,True\n"
         "2,\"a\tb\\c\nd\",NULL,NULL,NULL,NULL,NULL\n"},
        {"tsv escapes",
         {"packet", "-", "--format", "tsv", "--null", "\\N"},
         "ID\tNAME\tDAY\tAT\tPRICE\tAMOUNT\tOK\n"
         "1\t\t2024-03-15\t2024-03-15T10:30:05\t0.1\t12345678901234.5678\tTrue\n"
         "2\ta\\tb\\\\c\\nd\t\\N\t\\N\t\\N\t\\N\t\\N\n"},
        {"json",
         {"packet", "-", "--format", "json"},
         "[\n"
         "{\"ID\":1,\"NAME\":\"\",\"DAY\":\"2024-03-15\",\"AT\":\"2024-03-15T10:30:05\",\"PRICE\":0.1,"
         "\"AMOUNT\":12345678901234.5678,\"OK\":true},\n"
         "{\"ID\":2,\"NAME\":\"a\\tb\\\\c\\nd\",\"DAY\":null,\"AT\":null,\"PRICE\":null,\"AMOUNT\":null,"
         "\"OK\":null}\n"
         "]\n"},
        {"packet: as it came", {"packet", "-", "--format", "packet"}, kTyped},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Result r = runWithInput(row.args, kTyped);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, row.out);
    }
    // JSON has its own null, so a replacement text for it is refused as a usage mistake.
    EXPECT_EQ(runWithInput({"packet", "-", "--format", "json", "--null", "x"}, kTyped).code, 2)
        << "--null belongs to csv and tsv";
}

// JSON text is written by hand for speed: every code page byte, each alone and all in a row,
// comes out as a JSON library writes the same UTF-8 text, and numbers that are no JSON
// numbers go out as strings.
TEST(PacketSubcommand, JsonTextAsAJsonLibraryWritesIt)
{
    clientdata::ClientDataSet table("T");
    clientdata::FieldDef text;
    // The quote in the field name makes sure that the keys are escaped too, not only the values.
    text.name = "T\"x";
    text.type = clientdata::FieldType::String;
    // Must hold the longest value, which is the 255-character text with all the bytes in a row.
    text.size = 300;
    table.addField(text);
    table.open();
    std::string all;
    // The counter is an int because a char could not reach 256 and the loop would not end. Byte 0
    // is left out.
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    // The first row has all 255 bytes together and the next 255 rows have one byte each, 256 rows
    // in total. Single bytes show which one is wrong, while the long text catches errors between
    // neighbours.
    std::vector<std::string> values{all};
    for (int b = 1; b < 256; ++b) values.emplace_back(1, static_cast<char>(b));
    for (const std::string& value : values) {
        table.append();
        table.field(0).setString(value);
        table.post();
    }
    std::string expected = "[";
    // Builds the layout by hand: the opening bracket, one object per line with the comma at the
    // end of the line before, then the closing bracket on its own line. Values are converted to
    // UTF-8 first, because the library's dump throws on bytes that are not valid UTF-8.
    for (std::size_t r = 0; r < values.size(); ++r) {
        expected += r == 0 ? "\n{" : ",\n{";
        expected +=
            nlohmann::json("T\"x").dump() + ":" + nlohmann::json(text::ansiToUtf8(values[r])).dump() + "}";
    }
    expected += "\n]\n";
    std::ostringstream json;
    writeJson(json, table);
    EXPECT_EQ(json.str(), expected);
}

// The table layout is meant for people: numbers stand to the right, text to the left, and no
// blanks trail at the end of a line.
TEST(PacketSubcommand, PrintsFieldsAndRowsOrCsv)
{
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string out;
    };
    // The NAME column is 6 wide because its longest value, a, "b", has 6 characters. Αθήνα counts
    // as 5 characters although it takes 10 bytes in UTF-8; counting bytes would make the column
    // too wide. In csv a quote inside a quoted field is doubled, which turns "b" into ""b"".
    const Row rows[] = {
        {"table, UTF-8 by default",
         {"packet", "-"},
         "FIELD  TYPE    SIZE\n"
         "-----  ------  ----\n"
         "ID     i4\n"
         "NAME   string    20\n"
         "\n"
         "ID  NAME\n"
         "--  ------\n"
         " 7  a, \"b\"\n"
         "12  Αθήνα\n"},
        {"csv with a header row",
         {"packet", "-", "--format", "csv"},
         "ID,NAME\n7,\"a, \"\"b\"\"\"\n12,Αθήνα\n"},
        {"csv in the code page",
         {"packet", "-", "--format=csv", "--encoding", "ansi"},
         "ID,NAME\n7,\"a, \"\"b\"\"\"\n12,\xC1\xE8\xDE\xED\xE1\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Result r = runWithInput(row.args, kSmall);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, row.out);
    }
}

// A broad check over files with different encodings and a change log: they must be readable
// without an error. Only the heading of the field list is looked for, so the contents of the rows
// are not checked here.
TEST(PacketSubcommand, ReadsPacketFilesWrittenByOthers)
{
    for (const char* file :
         {"fish.xml", "series-8bit.xml", "customers-utf8.xml", "changelog.xml", "fpc-plain.xml"}) {
        SCOPED_TRACE(file);
        Result r = runWithInput({"packet", kPackets + file}, "");
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("FIELD  "), std::string::npos);
    }
}

// Whatever the cause, standard output stays empty. The error text is compared as a whole, which
// also fixes its prefix and its line end.
TEST(PacketSubcommand, FailuresSayWhyWithTheRightExitCode)
{
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        int code;
        std::string err;
    };
    // Reader errors and an unreadable file give code 1 and the bare message, while usage mistakes
    // give code 2 with the subcommand name in front and a pointer to the help. Empty input ends
    // with code 0 but still leaves a note on standard error, so a script can tell it from an empty
    // table. The message for the bad date names the row, the column and the value, which lets a
    // user find it in the file.
    const Row rows[] = {
        {"a packet the reader refuses",
         {"packet", kPackets + "fpc-dates.xml"},
         "",
         1,
         "Invalid data packet: row 1, column 'DAY': '29-2-24 13:45:30' is not a valid dateTime value\n"},
        {"too short to be a packet", {"packet", "-"}, "<DATAPACKET/>", 1, "Invalid data packet\n"},
        {"no such file",
         {"packet", kPackets + "missing.xml"},
         "",
         1,
         "cannot read '" + kPackets + "missing.xml'\n"},
        {"empty input is no table, not an error",
         {"packet", "-"},
         "",
         0,
         "vlq packet: the packet is empty: no table\n"},
        {"no operand",
         {"packet"},
         "",
         2,
         "vlq packet: say which packet: a FILE, or - for standard input (see 'vlq packet --help')\n"},
        {"unknown format",
         {"packet", "-", "--format", "xml"},
         "",
         2,
         "vlq packet: option --format takes table, csv, tsv, json or packet, not 'xml' (see 'vlq packet "
         "--help')\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Result r = runWithInput(row.args, row.input);
        EXPECT_EQ(r.code, row.code);
        EXPECT_EQ(r.err, row.err);
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
}  // namespace dvk::cli
