// The packet reader beyond the shared case table: its length rules, error texts that say what
// and where, encodings, params, and packets big enough to be read in pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clientdata/ClientDataSet.h"
#include "clientdata/TableFixture.h"
#include "clientdata/packet/DataPacket.h"
#include "text/Utf.h"

namespace dvk::clientdata {
namespace {

using testing::fieldDef;
using testing::messageOf;

// Names no encoding, so packets built with it are read as ANSI unless a byte-order mark says
// otherwise. The two trailing spaces count in the byte position that the bad XML case expects.
const std::string kDeclaration = R"(<?xml version="1.0" standalone="yes"?>  )";

// A packet with the given FIELD elements, PARAMS attributes and ROW elements.
std::string packetOf(const std::string& fields, const std::string& rows, const std::string& params = "",
                     const std::string& declaration = kDeclaration)
{
    // Nothing is escaped or checked, which lets a test pass broken XML or close ROWDATA early and
    // open a second one. The params text lands inside the PARAMS tag, so it has to begin with a
    // space and can hold attributes only.
    return declaration + R"(<DATAPACKET Version="2.0"><METADATA><FIELDS>)" + fields + "</FIELDS><PARAMS" +
           params + "/></METADATA><ROWDATA>" + rows + "</ROWDATA></DATAPACKET>";
}

// Each row loads into a table that is already open, which shows that both an empty text and a
// refused one close what was there before.
TEST(PacketLength, EmptyClosesQuietlyShortFailsOthersParse)
{
    struct Row {
        const char* name;
        std::string bytes;
        const char* error;  // prefix of the message; nullptr: no error
    };
    // The two lengths of spaces and letters stand on both sides of the limit: 21 bytes get the
    // bare message, 22 bytes go on to the XML parser and get a message with its reason after the
    // colon.
    const Row rows[] = {
        {"empty text: no table, no error", "", nullptr},
        {"one byte", "<", "Invalid data packet"},
        {"21 bytes", std::string(21, ' '), "Invalid data packet"},
        {"22 bytes that are no XML", std::string(22, 'x'), "Invalid data packet: "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ClientDataSet t("S");
        // A good load first, so that the closed table and the missing fields below are the work of
        // the second load.
        packet::loadFromPacket(t, packetOf(R"(<FIELD attrname="A" fieldtype="i4"/>)", R"(<ROW A="1"/>)"));
        std::string message = messageOf([&] { packet::loadFromPacket(t, row.bytes); });
        if (row.error == nullptr) {
            // The bare message is compared whole. As a prefix it would also match the parser's
            // longer messages, and the length limit would go untested.
            EXPECT_EQ(message, "");
        } else if (std::string(row.error) == "Invalid data packet") {
            EXPECT_EQ(message, row.error);
        } else {
            EXPECT_EQ(message.rfind(row.error, 0), 0u) << message;
        }
        EXPECT_FALSE(t.active());
        EXPECT_EQ(t.fieldCount(), 0) << "a table without declared fields loses its fields";
    }
}

// Fields declared on the table belong to it, not to the packet. They stay after an empty load and
// after a refused packet, in contrast to the test above, where the fields came from a packet.
TEST(PacketLength, DeclaredFieldsSurviveAnEmptyLoadAndMustMatchAPacket)
{
    testing::HeaderTable ft;
    packet::loadFromPacket(ft.table, "");
    EXPECT_EQ(ft.table.fieldCount(), 5);
    EXPECT_FALSE(ft.table.active());
    std::string message = messageOf(
        [&] { packet::loadFromPacket(ft.table, packetOf(R"(<FIELD attrname="A" fieldtype="i4"/>)", "")); });
    // The one-column packet is sound in itself and only differs from the five declared fields, so
    // the message starts with the table's name and not with "Invalid data packet".
    EXPECT_EQ(message, "FT: The data's fields do not match the table's declared fields");
    EXPECT_EQ(ft.table.fieldCount(), 5);
}

// Each packet has one fault, and the message is compared in full, so a change of wording in the
// reader has to be repeated here.
TEST(PacketErrors, NameWhatIsWrongAndWhereAndLeaveTheTableClosed)
{
    const std::string i2 = R"(<FIELD attrname="I2" fieldtype="i2"/>)";
    const std::string s = R"(<FIELD attrname="S" fieldtype="string" WIDTH="9"/>)";
    struct Row {
        const char* name;
        std::string packet;
        std::string message;  // the whole text after "Invalid data packet: "
    };
    // The byte in the first case counts from 0: the declaration takes 40 bytes, ROWDATA's content
    // starts at 159, its two tags take 18, and the name in the closing tag stands at 179. Changing
    // kDeclaration, packetOf or i2 moves it. Rows and FIELDs in the messages count from 1. The
    // value 40000 fails because i2 ends at 32767. In CHANGE_LOG="2 1 8" the first number names a
    // row, and the packet has just one.
    const Row rows[] = {
        {"bad XML names the byte", packetOf(i2, R"(<ROW I2="1"><ROW/>)"),
         "Start-end tags mismatch at byte 179"},
        {"another root element", kDeclaration + "<reply><error>wrong password</error></reply>",
         "the root element is <reply>, not <DATAPACKET>"},
        {"no METADATA", kDeclaration + R"(<DATAPACKET Version="2.0"><ROWDATA/></DATAPACKET>)",
         "METADATA is missing"},
        {"no FIELDS", kDeclaration + R"(<DATAPACKET><METADATA><PARAMS/></METADATA><ROWDATA/></DATAPACKET>)",
         "METADATA has no FIELDS"},
        {"two ROWDATA", packetOf(i2, R"(<ROW I2="1"/></ROWDATA><ROWDATA><ROW I2="2"/>)"),
         "the packet has more than one ROWDATA"},
        {"unknown type", packetOf(R"(<FIELD attrname="A" fieldtype="r10"/>)", ""),
         "column 'A' has unknown type 'r10'"},
        {"unknown subtype", packetOf(R"(<FIELD attrname="B" fieldtype="bin.hex" SUBTYPE="Sound"/>)", ""),
         "column 'B' has unknown type 'bin.hex:Sound'"},
        {"nested table", packetOf(R"(<FIELD attrname="L" fieldtype="nested"><FIELDS/></FIELD>)", ""),
         "column 'L' is a nested table, which this reader does not support"},
        {"values in elements", packetOf(R"(<FIELD tagname="T" fieldtype="i4"/>)", ""),
         "FIELD 1 keeps its values in elements (tagname), which this reader does not support"},
        {"two columns with one attrname",
         packetOf(i2 + R"(<FIELD fieldname="X" attrname="I2" fieldtype="i4"/>)", ""),
         "two columns have the attrname of column 'X'"},
        {"a bad WIDTH", packetOf(R"(<FIELD attrname="S" fieldtype="string" WIDTH="wide"/>)", ""),
         "column 'S': WIDTH 'wide' is not a size"},
        {"a value out of range names row, column and text", packetOf(i2, R"(<ROW I2="1"/><ROW I2="40000"/>)"),
         "row 2, column 'I2': '40000' is not a valid i2 value"},
        {"an attribute for no column", packetOf(i2, R"(<ROW I2="1" J="2"/>)"),
         "row 1: attribute 'J' names no column"},
        {"one column given twice", packetOf(i2, R"(<ROW I2="1" I2="2"/>)"),
         "row 1: column 'I2' has two values"},
        {"something else than ROW", packetOf(i2, R"(<ROW I2="1"/><RECORD/>)"),
         "ROWDATA holds a <RECORD> element after row 1"},
        {"text between rows", packetOf(i2, R"(<ROW I2="1"/>stray)"), "ROWDATA holds text after row 1"},
        {"an unknown entity", packetOf(s, R"(<ROW S="a&nbsp;b"/>)"),
         "row 1, column 'S': 'a&nbsp;b' is unknown entity '&nbsp;'"},
        {"a lone ampersand", packetOf(s, R"(<ROW S="fish & chips"/>)"),
         "row 1, column 'S': 'fish & chips' is '&' without a reference"},
        {"invalid UTF-8 under a UTF-8 declaration",
         packetOf(s, "<ROW S=\"\xC1\xE8\"/>", "", R"(<?xml version="1.0" encoding="UTF-8"?>)"),
         "row 1, column 'S': '\xC1\xE8' is invalid UTF-8 byte 0xC1"},
        {"an unknown attribute whose name is not even UTF-8",
         packetOf(s, "<ROW S=\"a\" \xC1\xE8=\"b\"/>", "", R"(<?xml version="1.0" encoding="UTF-8"?>)"),
         "row 1: attribute '\xC1\xE8' names no column"},
        {"a change log that is no list of triples", packetOf(i2, "", R"( CHANGE_LOG="1 0")"),
         "CHANGE_LOG is not a list of number triples"},
        {"a change log naming a missing row", packetOf(i2, R"(<ROW I2="1"/>)", R"( CHANGE_LOG="2 1 8")"),
         "CHANGE_LOG names row 2 of 1"},
        {"a multi-byte encoding", packetOf(i2, "", "", R"(<?xml version="1.0" encoding="Shift_JIS"?>)"),
         "encoding 'Shift_JIS' is not supported (not a single-byte encoding)"},
        {"an unknown encoding", packetOf(i2, "", "", R"(<?xml version="1.0" encoding="x-martian"?>)"),
         "encoding 'x-martian' is not supported (unknown encoding)"},
        {"an encoding name with iconv options",
         packetOf(i2, "", "", R"(<?xml version="1.0" encoding="latin1//TRANSLIT"?>)"),
         "encoding 'latin1//TRANSLIT' is not supported (unknown encoding)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ClientDataSet t("S");
        // A packet that loaded would give "" here and fail the comparison, so a missing error is
        // noticed too.
        EXPECT_EQ(messageOf([&] { packet::loadFromPacket(t, row.packet); }),
                  "Invalid data packet: " + row.message);
        // Some of these packets fail only at a later row, after good columns and rows were read;
        // nothing of them may stay in the table.
        EXPECT_FALSE(t.active());
        EXPECT_EQ(t.fieldCount(), 0);
    }
}

// The same six characters arrive in nine forms, and each must end as the same six ANSI bytes in
// the field.
TEST(PacketEncodings, EveryFormOfTheSameGreekTextReadsTheSame)
{
    // "Άρτα €" in code page 1253 is A2 F1 F4 E1 20 80.
    const std::string ansi = "\xA2\xF1\xF4\xE1 \x80";
    // Derived from the ANSI bytes, so both spellings of the text agree whatever the code page
    // functions do with it.
    const std::string utf8 = text::ansiToUtf8(ansi);
    const std::string field = R"(<FIELD attrname="S" fieldtype="string" WIDTH="20"/>)";
    // Puts the byte-order mark first and then splits each 16-bit unit: U+0386 becomes 03 86 in
    // big-endian order and 86 03 in little-endian order. The mark is what tells the reader the
    // order, as the declaration inside names no encoding.
    auto utf16 = [](const std::string& xml, bool bigEndian) {
        std::u16string units = text::utf8ToUtf16(xml);
        std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (char16_t u : units) {
            char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
            bytes += bigEndian ? hi : lo;
            bytes += bigEndian ? lo : hi;
        }
        return bytes;
    };
    struct Row {
        const char* name;
        std::string packet;
    };
    // References change their meaning with the declaration: with none, &#162; is the ANSI byte A2,
    // while under UTF-8 the same letter has to be written &#x386;. The ISO-8859-7 row has B6 and
    // A4 where code page 1253 has A2 and 80, so passing its bytes through unconverted would fail.
    const Row rows[] = {
        {"ANSI bytes, nothing declared", packetOf(field, "<ROW S=\"" + ansi + "\"/>")},
        {"references to ANSI bytes, nothing declared",
         packetOf(field, R"(<ROW S="&#162;&#241;&#244;&#225; &#128;"/>)")},
        {"UTF-8 declared",
         packetOf(field, "<ROW S=\"" + utf8 + "\"/>", "", R"(<?xml version="1.0" encoding="utf-8"?>)")},
        {"Unicode references under UTF-8", packetOf(field, R"(<ROW S="&#x386;&#961;&#964;&#945; &#8364;"/>)",
                                                    "", R"(<?xml version="1.0" encoding="UTF-8"?>)")},
        {"UTF-8 with a byte-order mark, nothing declared",
         "\xEF\xBB\xBF" + packetOf(field, "<ROW S=\"" + utf8 + "\"/>")},
        {"windows-1253 declared", packetOf(field, "<ROW S=\"" + ansi + "\"/>", "",
                                           R"(<?xml version="1.0" encoding="windows-1253"?>)")},
        {"ISO-8859-7 declared (other bytes for the accent and the euro)",
         packetOf(field, "<ROW S=\"\xB6\xF1\xF4\xE1 \xA4\"/>", "",
                  R"(<?xml version="1.0" encoding="ISO-8859-7"?>)")},
        {"UTF-16 little-endian", utf16(packetOf(field, "<ROW S=\"" + utf8 + "\"/>"), false)},
        {"UTF-16 big-endian", utf16(packetOf(field, "<ROW S=\"" + utf8 + "\"/>"), true)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ClientDataSet t("S");
        ASSERT_EQ(messageOf([&] { packet::loadFromPacket(t, row.packet); }), "");
        // The load leaves the table on its first record, so the field can be read without moving.
        // The comparison is on raw bytes, not on converted text.
        EXPECT_EQ(t.field(0).asString(), ansi);
    }
}

// The windows-1253 row is the telling one: its raw bytes mean the same as with no declaration, yet
// a reference in it is a Unicode number. So the presence of a declaration decides, not the code
// page it names.
TEST(PacketEncodings, ReferencesAbove127NameAnsiBytesOnlyWhenNothingIsDeclared)
{
    const std::string field = R"(<FIELD attrname="S" fieldtype="string" WIDTH="5"/>)";
    struct Row {
        const char* name;
        const char* declaration;
        const char* value;
    };
    // &#193; is byte C1 (capital alpha) in the 8-bit form, U+00C1 (which 1253 lacks) otherwise.
    const Row rows[] = {
        {"nothing declared", R"(<?xml version="1.0" standalone="yes"?>)", "\xC1"},
        {"UTF-8", R"(<?xml version="1.0" encoding="UTF-8"?>)", "?"},
        {"windows-1253", R"(<?xml version="1.0" encoding="windows-1253"?>)", "?"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ClientDataSet t("S");
        packet::loadFromPacket(t, packetOf(field, R"(<ROW S="&#193;"/>)", "", row.declaration));
        // The "?" is what a character outside the code page turns into; the load still succeeds.
        EXPECT_EQ(t.field(0).asString(), row.value);
    }
}

// Covers the attributes that forbid changes to the whole table, then the marks and the label of a
// single column.
TEST(PacketParams, BansLabelsAndMarksApply)
{
    struct Row {
        const char* name;
        // The text also closes the PARAMS element, either with "/>" or with children and an end
        // tag. For that reason the packet is put together below and not by packetOf, which would
        // add a second "/>".
        std::string params;  // attributes of PARAMS, then PARAM children
        // What the table must allow, so true is the opposite of a DISABLE attribute that is
        // switched on.
        bool edit, insert, remove;
    };
    // The rows mix the spellings the reader has to accept: "TRUE", "True" and "1" switch a ban on,
    // "FALSE" and "0" leave it off, and DISABLE_INSERT works like the plural form. READONLY alone
    // takes away all three rights.
    const Row rows[] = {
        {"none", "/>", true, true, true},
        {"plural attributes", R"( DISABLE_EDITS="TRUE" DISABLE_DELETES="1"/>)", false, true, false},
        {"singular PARAM children", R"(><PARAM Name="DISABLE_INSERT" Value="True" Type="boolean"/></PARAMS>)",
         true, false, true},
        {"a ban switched off", R"( DISABLE_EDITS="FALSE" DISABLE_INSERTS="0"/>)", true, true, true},
        {"the whole table read-only", R"( READONLY="TRUE"/>)", false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ClientDataSet t("S");
        std::string xml = kDeclaration +
                          R"(<DATAPACKET Version="2.0"><METADATA><FIELDS>)"
                          R"(<FIELD attrname="A" fieldtype="i4"/></FIELDS><PARAMS)" +
                          row.params + R"(</METADATA><ROWDATA><ROW A="1"/></ROWDATA></DATAPACKET>)";
        packet::loadFromPacket(t, xml);
        EXPECT_EQ(t.canEdit(), row.edit);
        EXPECT_EQ(t.canInsert(), row.insert);
        EXPECT_EQ(t.canDelete(), row.remove);
    }

    // The label is given as references with no encoding declared, so they name ANSI bytes: &#202;
    // is CA, the capital kappa that the label starts with.
    ClientDataSet t("S");
    packet::loadFromPacket(
        t,
        packetOf(R"(<FIELD attrname="CODE" fieldtype="string" WIDTH="5" readonly="TRUE" required="true">)"
                 R"(<PARAM Name="DISPLAYLABEL" Value="&#202;&#249;&#228;&#233;&#234;&#252;&#242;"/></FIELD>)",
                 ""));
    // Refers into the table, so it holds only while t keeps these fields. The packet has no rows,
    // and the column's marks are there all the same.
    const FieldDef& def = t.field(0).def();
    EXPECT_TRUE(def.readOnly);
    EXPECT_TRUE(def.required);
    EXPECT_EQ(text::ansiToUtf8(def.displayLabel), "Κωδικός");
}

// Many rows, so the reader takes them in several pieces.
std::string manyRows(int count, const std::string& insertAfterFirst = "")
{
    // Row i holds N = i and a Greek word followed by i, so a test can tell from a cell which row
    // it came from. The word is in ANSI bytes, so the packet around these rows must not declare
    // another encoding.
    std::string rows;
    for (int i = 1; i <= count; ++i) {
        rows += "<ROW N=\"" + std::to_string(i) + "\" S=\"\xD3\xE5\xE9\xF1\xDC " + std::to_string(i) + "\"/>";
        // Placed after the first row, the extra text has a real row before it and all the others
        // behind it. With a count of 0 it is left out.
        if (i == 1) {
            rows += insertAfterFirst;
        }
    }
    return rows;
}

// Cutting a packet into pieces must not change what is read. A comment is the hard case, since the
// tags in it look like places to cut but are no rows.
TEST(PacketPieces, BigPacketsReadTheSameWhateverStandsBetweenTheRows)
{
    const std::string fields =
        R"(<FIELD attrname="N" fieldtype="i4"/><FIELD attrname="S" fieldtype="string" WIDTH="20"/>)";
    // A row with a five-digit number takes 32 bytes, so 30000 rows come to a little under 960000
    // bytes. A much smaller count could fit in one piece and would no longer test the joins.
    const int count = 30000;  // about 1 MB: several pieces
    struct Row {
        const char* name;
        std::string packet;
    };
    // The rows numbered 0 and the open "<ROW" stand inside comments, so each packet still has
    // exactly count rows. The comment in the metadata comes before the real ROWDATA, so the first
    // text that looks like the start of the rows is the wrong one.
    const Row rows[] = {
        {"plain", packetOf(fields, manyRows(count))},
        {"a comment holding row-like tags",
         packetOf(fields, manyRows(count, "<!-- <ROW N=\"0\"/> <ROW -->"))},
        {"a comment holding ROWDATA in the metadata",
         packetOf(fields + "<!-- <ROWDATA><ROW N=\"0\"/></ROWDATA> -->", manyRows(count))},
        {"whitespace and newlines between rows", packetOf(fields, "\n  " + manyRows(count) + "\n")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ClientDataSet t("S");
        ASSERT_EQ(messageOf([&] { packet::loadFromPacket(t, row.packet); }), "");
        ASSERT_EQ(t.recordCount(), count);
        // Rows 0 and 1 lie on either side of the inserted comment; the middle and the last row
        // show that no row was lost, doubled or shifted later on. Row 15000 has to show "15001",
        // for example.
        for (int r : {0, 1, count / 2, count - 1}) {
            EXPECT_EQ(t.cellText(r, 0), std::to_string(r + 1));
            EXPECT_EQ(t.cellText(r, 1), "\xD3\xE5\xE9\xF1\xDC " + std::to_string(r + 1));
        }
    }
}

// The row number in a message counts from the start of the packet, not from the start of the piece
// in which the bad value stands.
TEST(PacketPieces, AnErrorFarIntoABigPacketNamesItsRow)
{
    // 20000 good rows come first, so the bad one is row 20001.
    std::string rows = manyRows(20000);
    rows += R"(<ROW N="x"/>)";
    ClientDataSet t("S");
    EXPECT_EQ(messageOf([&] {
                  packet::loadFromPacket(t, packetOf(R"(<FIELD attrname="N" fieldtype="i4"/>)"
                                                     R"(<FIELD attrname="S" fieldtype="string"/>)",
                                                     rows));
              }),
              "Invalid data packet: row 20001, column 'N': 'x' is not a valid i4 value");
    // The good rows read before the error don't leave a partly filled table open.
    EXPECT_FALSE(t.active());
}

// CHANGE_LOG can name a row that lies pieces away from the one it replaces, so the result is
// settled only when all rows are known.
TEST(PacketRowStates, ChangeLogPlacesVersionsAcrossPieces)
{
    // The modified version of row 1 stands at the very end, far beyond the first piece.
    std::string rows =
        R"(<ROW RowState="1" N="1" S="old"/>)" + manyRows(20000) + R"(<ROW N="1" S="new" RowState="8"/>)";
    // manyRows numbers its rows 1..20000; they are ROW elements 2..20001.
    ClientDataSet t("S");
    // The packet has 1 + 20000 + 1 = 20002 ROW elements. The triple says that element 20002 is the
    // new version of element 1, and its 8 is also the RowState of that element.
    packet::loadFromPacket(
        t, packetOf(R"(<FIELD attrname="N" fieldtype="i4"/><FIELD attrname="S" fieldtype="string"/>)", rows,
                    R"( CHANGE_LOG="20002 1 8")"));
    // One fewer than the ROW elements, since the old and the new version count as one record.
    ASSERT_EQ(t.recordCount(), 20001);
    // The new version takes the place of the old one at the front and is not left at the end,
    // where it stood in the packet.
    EXPECT_EQ(t.cellText(0, 1), "new");
    // The rows between keep their order: index 1 holds the first row of manyRows, and index 20000
    // its last.
    EXPECT_EQ(t.cellText(1, 0), "1");
    EXPECT_EQ(t.cellText(20000, 0), "20000");
}

}  // namespace
}  // namespace dvk::clientdata
