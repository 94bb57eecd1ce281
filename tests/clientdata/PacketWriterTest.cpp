// The packet writer: the exact form of what it writes, names that are no XML names, values
// no packet can carry, and round trips through the reader for every type in every form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "clientdata/ClientDataSet.h"
#include "clientdata/TableFixture.h"
#include "clientdata/packet/DataPacket.h"
#include "text/CodePage.h"
#include "text/Utf.h"

namespace dvk::clientdata {
namespace {

using packet::PacketForm;
using testing::fieldDef;
using testing::messageOf;

// Writes data sets as packets in three forms (Ansi, Utf8 and Characters) and checks either the
// exact text or what loadFromPacket makes of it. The array drives the round trip over the types:
// AllTypesTable adds one column per entry in this order, the fill functions set values by type,
// and the test compares source and copy cell by cell. The other tests cover field flags and
// permissions, attribute names, and values that writePacket must refuse with a given message.
const FieldType kAllTypes[] = {
    FieldType::Int8,        FieldType::Int16,        FieldType::Int32,    FieldType::Int64,
    FieldType::UInt8,       FieldType::UInt16,       FieldType::UInt32,   FieldType::UInt64,
    FieldType::AutoInc,     FieldType::Single,       FieldType::Double,   FieldType::Money,
    FieldType::Bcd,         FieldType::FmtBcd,       FieldType::String,   FieldType::FixedChar,
    FieldType::Guid,        FieldType::WideString,   FieldType::Date,     FieldType::Time,
    FieldType::DateTime,    FieldType::SqlTimeStamp, FieldType::Boolean,  FieldType::Bytes,
    FieldType::Blob,        FieldType::Memo,         FieldType::WideMemo, FieldType::Graphic,
    FieldType::TypedBinary,
};

// Text that tests every escape: Greek, the five XML specials, CR LF TAB, a control byte, and
// bytes 1253 leaves undefined.
const std::string kAwkwardText = "\xC1\xEB\xF6\xE1 & <b> \"q\" 'a'\r\nline\t2 \x01 \x81\xAA\xFF";

// One row of values per kind of test; column F<i> holds a value of kAllTypes[i].
struct AllTypesTable {
    ClientDataSet table{"ALL"};
    AllTypesTable()
    {
        for (size_t i = 0; i < std::size(kAllTypes); ++i) {
            FieldDef def = fieldDef("F" + std::to_string(i), kAllTypes[i], 40);
            // These two need a precision and a scale in place of the general 40. With 19 digits, 4
            // of them decimals, -123456789012345.6789 (15 + 4 digits) just fits.
            if (kAllTypes[i] == FieldType::Bcd || kAllTypes[i] == FieldType::FmtBcd) {
                def.size = 19;
                def.decimals = 4;
            }
            table.addField(def);
        }
        table.open();
    }
    // Finds the column by the type's position in kAllTypes, which is the field index because the
    // constructor adds the fields in that order. A type missing from the list throws, so a mistake
    // in a fill function can't touch another column.
    Field& f(FieldType type)
    {
        for (size_t i = 0; i < std::size(kAllTypes); ++i) {
            if (kAllTypes[i] == type) {
                return table.field(static_cast<int>(i));
            }
        }
        throw std::logic_error("no such type");
    }
    // Runs the fill between append and post. A column that the fill doesn't set stays null, so an
    // empty fill gives a row of nulls.
    void addRow(const std::function<void(AllTypesTable&)>& fill)
    {
        table.append();
        fill(*this);
        table.post();
    }
};

// Sets every column, mostly to the limits of its type or to a value that a careless conversion
// would change. A type added to kAllTypes needs a line here, or only its null is tested.
void fillTypical(AllTypesTable& t)
{
    t.f(FieldType::Int8).setInteger(-128);
    t.f(FieldType::Int16).setInteger(32767);
    t.f(FieldType::Int32).setInteger(-2147483647 - 1);
    // This is 2^53 + 1, the first whole number a double can't hold. It is set as text; a detour
    // through a double would bring back 9007199254740992.
    t.f(FieldType::Int64).setString("9007199254740993");
    t.f(FieldType::UInt8).setInteger(255);
    t.f(FieldType::UInt16).setInteger(65535);
    t.f(FieldType::UInt32).setInteger(4294967295);
    t.f(FieldType::UInt64).setInteger(std::numeric_limits<int64_t>::max());
    t.f(FieldType::AutoInc).setInteger(17);
    // 0.5 is exact in binary, so storing it in single precision loses nothing.
    t.f(FieldType::Single).setFloat(0.5);
    t.f(FieldType::Double).setFloat(0.1 + 0.2);  // needs 17 digits to come back exactly
    t.f(FieldType::Money).setFloat(1250.75);
    t.f(FieldType::Bcd).setString("-123456789012345.6789");
    t.f(FieldType::FmtBcd).setString("0.0001");
    t.f(FieldType::String).setString(kAwkwardText);
    t.f(FieldType::FixedChar).setString("AB  ");
    t.f(FieldType::Guid).setString("{12345678-1234-1234-1234-123456789ABC}");
    t.f(FieldType::WideString).setString(kAwkwardText);
    t.f(FieldType::Date).setDateTime(*text::DateTime::fromParts(1, 1, 1));
    // The last millisecond of the day: a form that dropped or rounded the milliseconds would show
    // here.
    t.f(FieldType::Time).setDateTime(*text::DateTime::fromParts(1899, 12, 30, 23, 59, 59, 999));
    t.f(FieldType::DateTime).setDateTime(*text::DateTime::fromParts(9999, 12, 31, 23, 59, 59, 999));
    t.f(FieldType::SqlTimeStamp).setDateTime(*text::DateTime::fromParts(1899, 12, 30));
    t.f(FieldType::Boolean).setBoolean(false);
    // The length is given because the first byte is zero; without it the string would end there
    // and be empty.
    t.f(FieldType::Bytes).setString(std::string("\0\x01\xFF", 3));
    t.f(FieldType::Blob).setString(std::string(1000, '\x7F'));
    t.f(FieldType::Memo).setString(kAwkwardText + kAwkwardText);
    t.f(FieldType::WideMemo).setString("");
    t.f(FieldType::Graphic).setString("GIF89a");
    t.f(FieldType::TypedBinary).setString("x");
}

// Sets only the columns with a further edge case and leaves the others null, so this row mixes
// values and nulls. 5e-324 is the smallest positive double, and the sign of -0.0 shows only in the
// comparison of bytes.
void fillExtremes(AllTypesTable& t)
{
    t.f(FieldType::Int64).setInteger(std::numeric_limits<int64_t>::min());
    t.f(FieldType::Double).setFloat(5e-324);
    t.f(FieldType::Money).setFloat(-0.0);
    t.f(FieldType::Single).setFloat(1e30);
    t.f(FieldType::String).setString("");
    t.f(FieldType::DateTime).setDateTime(*text::DateTime::fromParts(2024, 2, 29));  // midnight
    t.f(FieldType::Boolean).setBoolean(true);
    t.f(FieldType::Bytes).setString("");
}

// What the reader gets from each form: the client turns the server's characters into ANSI.
std::string asReceived(const std::string& written, PacketForm form)
{
    // The Characters form is written as UTF-8 text, so it goes through UTF-16 to ANSI bytes before
    // the reader sees it. The other two forms reach the reader as written.
    return form == PacketForm::Characters ? text::utf16ToAnsi(text::utf8ToUtf16(written)) : written;
}

// Takes three rows (typical, all null, extremes) through each form into a new data set. The
// definitions are compared as well as the values, since the reader has to rebuild type, size and
// decimals from the packet alone.
TEST(PacketRoundTrip, EveryTypeAndNullComesBackInEveryForm)
{
    AllTypesTable source;
    source.addRow(fillTypical);
    source.addRow([](AllTypesTable&) {});  // every value null
    source.addRow(fillExtremes);

    for (PacketForm form : {PacketForm::Ansi, PacketForm::Utf8, PacketForm::Characters}) {
        SCOPED_TRACE("form " + std::to_string(static_cast<int>(form)));
        ClientDataSet back("BACK");
        // messageOf gives "" when nothing is raised, so a failure prints the error text itself and
        // ends the test before a half-loaded table is compared.
        ASSERT_EQ(messageOf([&] {
                      packet::loadFromPacket(back, asReceived(packet::writePacket(source.table, form), form));
                  }),
                  "");
        // The counts are asserted, not just expected, because the loops below use the indexes of
        // one table on the other.
        ASSERT_EQ(back.fieldCount(), source.table.fieldCount());
        ASSERT_EQ(back.recordCount(), source.table.recordCount());
        for (int c = 0; c < back.fieldCount(); ++c) {
            const FieldDef& want = source.table.field(c).def();
            const FieldDef& got = back.field(c).def();
            SCOPED_TRACE(std::string(fieldTypeName(want.type)));
            EXPECT_EQ(got.name, want.name);
            EXPECT_EQ(got.type, want.type);
            EXPECT_EQ(got.size, want.size);
            EXPECT_EQ(got.decimals, want.decimals);
            for (int r = 0; r < back.recordCount(); ++r) {
                SCOPED_TRACE("row " + std::to_string(r + 1));
                ASSERT_EQ(back.cellIsNull(r, c), source.table.cellIsNull(r, c));
                // field(c) reads the current row, so both tables must stand on row r before their
                // values are compared; cellIsNull takes the row as an argument and needs no move.
                source.table.moveTo(r);
                back.moveTo(r);
                EXPECT_EQ(back.field(c).asBytes(), source.table.field(c).asBytes());
                // asBytes compares the values as strings, which need not show a difference in the
                // last bit. For these two types the doubles themselves are compared, so
                // 0.30000000000000004 can't pass as 0.3, nor 0 as -0.
                if (want.type == FieldType::Double || want.type == FieldType::Money) {
                    double a = source.table.field(c).asFloat();
                    double b = back.field(c).asFloat();
                    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "not bit for bit: " << a << " vs " << b;
                }
            }
        }
    }
}

TEST(PacketRoundTrip, FlagsLabelsAndBansComeBack)
{
    ClientDataSet source("T");
    FieldDef code = fieldDef("CODE", FieldType::String, 15);
    code.required = true;
    code.readOnly = true;
    code.hidden = true;
    // Greek letters and double quotes together: the label has to survive both the code page and
    // the quoting of an attribute value.
    code.displayLabel = "\xCA\xF9\xE4\xE9\xEA\xFC\xF2 \"1\"";
    source.addField(code);
    source.open();
    // Only the middle permission is granted, and below it must come back as the right to insert,
    // with editing and deleting still banned.
    source.setPermissions({false, true, false});
    ClientDataSet back("B");
    packet::loadFromPacket(back, packet::writePacket(source, PacketForm::Ansi));
    const FieldDef& got = back.field(0).def();
    EXPECT_TRUE(got.required && got.readOnly && got.hidden);
    EXPECT_EQ(got.displayLabel, code.displayLabel);
    EXPECT_FALSE(back.canEdit());
    EXPECT_TRUE(back.canInsert());
    EXPECT_FALSE(back.canDelete());
}

// A small table as the server builds one: declared fields, rows appended and posted.
struct SeriesTable {
    ClientDataSet table{"S"};
    SeriesTable()
    {
        table.addField(fieldDef("CODEID", FieldType::Int32));
        table.addField(fieldDef("DESCR", FieldType::String, 10));
        table.addField(fieldDef("DAY", FieldType::DateTime));
        table.open();
        table.append();
        table.field(0).setInteger(1);
        // CR, LF and TAB must be written as character references: an XML parser turns raw ones
        // inside an attribute value into spaces.
        table.field(1).setString("\xD4\xE9\xEC\r\n\t");
        table.field(2).setDateTime(*text::DateTime::fromParts(2024, 3, 14));
        table.post();
        table.append();
        // CODEID and DESCR are left null here, so the row shows how nulls are written. The 7
        // milliseconds show the padding: seconds and milliseconds join as 00007.
        table.field(2).setDateTime(*text::DateTime::fromParts(2024, 3, 14, 13, 5, 0, 7));
        table.post();
    }
};

// Compares whole packets character by character, so a change in attribute order, spacing or
// escaping fails here even if the reader would accept it.
TEST(PacketForms, AreWrittenExactly)
{
    // The part common to all three forms. Only the string field carries a WIDTH.
    const std::string body =
        R"(<DATAPACKET Version="2.0"><METADATA><FIELDS>)"
        R"(<FIELD attrname="CODEID" fieldtype="i4"/>)"
        R"(<FIELD attrname="DESCR" fieldtype="string" WIDTH="10"/>)"
        R"(<FIELD attrname="DAY" fieldtype="dateTime"/></FIELDS><PARAMS/></METADATA><ROWDATA>)";
    // A null has no attribute at all: the second row holds only DAY. A date at midnight is written
    // without a time, as 20240314, while 13:05 adds T13:05:00007.
    const std::string rowsAnsi =
        "<ROW CODEID=\"1\" DESCR=\"\xD4\xE9\xEC&#013;&#010;&#009;\" DAY=\"20240314\"/>"
        "<ROW DAY=\"20240314T13:05:00007\"/></ROWDATA></DATAPACKET>";
    const std::string rowsUtf8 =
        "<ROW CODEID=\"1\" DESCR=\"Τιμ&#013;&#010;&#009;\" DAY=\"20240314\"/>"
        "<ROW DAY=\"20240314T13:05:00007\"/></ROWDATA></DATAPACKET>";
    struct Row {
        const char* name;
        PacketForm form;
        std::string expected;
    };
    const Row rows[] = {
        {"ANSI: no encoding declared, Greek as 1253 bytes", PacketForm::Ansi,
         R"(<?xml version="1.0" standalone="yes"?>  )" + body + rowsAnsi},
        {"UTF-8: declared", PacketForm::Utf8,
         R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>  )" + body + rowsUtf8},
        {"characters: the 8-bit declaration over UTF-8 text", PacketForm::Characters,
         R"(<?xml version="1.0" standalone="yes"?>  )" + body + rowsUtf8},
    };
    SeriesTable series;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(packet::writePacket(series.table, row.form), row.expected);
    }
}

TEST(PacketForms, WritingLeavesTheCurrentRowAlone)
{
    SeriesTable series;
    // Rows count from 0, so this is the second row, and recNo must still give 1 after the write.
    series.table.moveTo(1);
    packet::writePacket(series.table, PacketForm::Ansi);
    EXPECT_EQ(series.table.recNo(), 1);
}

TEST(PacketNames, NamesThatAreNoXmlNamesGetAKeyAndKeepTheirName)
{
    struct Row {
        const char* name;
        std::string column;
        std::string attr;
    };
    // Each character that can't stand in a name becomes one underscore: the space and the bracket
    // in "Length (cm)" give two, the closing bracket a third. A leading digit is replaced, not
    // prefixed, so "1st" becomes "_st". RowState is a valid name but gets a prefix, because ROW
    // uses that attribute itself.
    const Row rows[] = {
        {"plain", "CODE", "CODE"},
        {"space", "Species No", "Species_No"},
        {"parentheses", "Length (cm)", "Length__cm_"},
        {"Greek letters are name characters", "\xCA\xF9\xE4\xE9\xEA\xFC\xF2", "\xCA\xF9\xE4\xE9\xEA\xFC\xF2"},
        {"leading digit", "1st", "_st"},
        {"colon", "a:b", "a_b"},
        {"ROW's own attribute", "RowState", "_RowState"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(packet::attributeName(row.column), row.attr);
        ClientDataSet source("T");
        source.addField(fieldDef(row.column, FieldType::Int32));
        source.open();
        source.append();
        source.field(0).setInteger(2);
        source.post();
        ClientDataSet back("B");
        // Both forms load into the same data set, so the second load must replace the first: the
        // count stays 1 and doesn't grow to 2.
        for (PacketForm form : {PacketForm::Ansi, PacketForm::Utf8}) {
            ASSERT_EQ(messageOf([&] { packet::loadFromPacket(back, packet::writePacket(source, form)); }),
                      "");
            EXPECT_EQ(back.field(0).name(), row.column);
            EXPECT_EQ(back.recordCount(), 1) << "a RowState column must not hide the row";
            EXPECT_EQ(back.field(0).asInteger(), 2);
        }
    }
}

// "A B" turns into A_B, which the second field already has as its own name. One ROW element can't
// hold two attributes of the same name, so the writer refuses the table instead of losing a
// column.
TEST(PacketNames, TwoNamesNeedingOneKeyAreRefused)
{
    ClientDataSet source("T");
    source.addField(fieldDef("A B", FieldType::Int32));
    source.addField(fieldDef("A_B", FieldType::Int32));
    source.open();
    EXPECT_EQ(messageOf([&] { packet::writePacket(source, PacketForm::Ansi); }),
              "Cannot write data packet: fields 'A_B' and another both need the attribute name 'A_B'");
}

TEST(PacketValues, ThatNoPacketCanCarryAreRefused)
{
    struct Row {
        const char* name;
        FieldType type;
        std::function<void(Field&)> write;
        const char* error;
    };
    const Row rows[] = {
        {"not a number", FieldType::Double, [](Field& f) { f.setFloat(std::nan("")); },
         "Cannot write data packet: row 1, field 'F' holds NaN"},
        {"infinity", FieldType::Double, [](Field& f) { f.setFloat(HUGE_VAL); },
         "Cannot write data packet: row 1, field 'F' holds an infinity"},
        {"a year past 9999", FieldType::DateTime,
         [](Field& f) {
             // Given directly as a day number and a time of zero; 3,000,000 days are more than
             // 8,213 years.
             f.setDateTime({3'000'000, 0});
         },
         "Cannot write data packet: row 1, field 'F' holds a date outside the years 1 to 9999"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ClientDataSet t("T");
        t.addField(fieldDef("F", row.type));
        t.open();
        t.append();
        row.write(t.field(0));
        // Setting and posting happen outside messageOf: the data set itself takes these values,
        // and only writePacket refuses them. The message counts rows from 1.
        t.post();
        EXPECT_EQ(messageOf([&] { packet::writePacket(t, PacketForm::Ansi); }), row.error);
    }
    // Never opened, so writePacket must raise the data set's own error, which starts with its
    // name, and not return an empty packet.
    ClientDataSet closed("T");
    EXPECT_EQ(messageOf([&] { packet::writePacket(closed, PacketForm::Ansi); }),
              "T: Cannot perform this operation on a closed dataset");
}

}  // namespace
}  // namespace dvk::clientdata
