// Reading and writing fields: null semantics, text forms in the table's formats, text typed
// into number and date fields, conversions between types and their errors.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "clientdata/ClientDataSet.h"
#include "clientdata/TableFixture.h"
#include "text/ValueText.h"

namespace dvk::clientdata {
namespace {

using testing::fieldDef;
using testing::HeaderTable;
using testing::LineTable;
using testing::messageOf;

// Writes values into single fields and reads them back as text, numbers and dates, checking null,
// formatting, typed input, conversion and refusal. The tests build small tables with either Greek
// or invariant formats, call edit to get a row, write through one setter and read through the
// getters. Where a write may be refused, a known value is often stored first, so the tests can
// tell a clean refusal from a half-done write. This fixed date serves both as such a value and as
// the table's clock, which keeps results independent of the day the tests run.
const text::DateTime kToday = *text::DateTime::fromParts(2024, 3, 14);

TEST(NullValues, ReadAsZeroEmptyTextAndDayZeroInEveryType)
{
    const FieldType types[] = {FieldType::Int32,   FieldType::Int64, FieldType::Double, FieldType::Bcd,
                               FieldType::String,  FieldType::Memo,  FieldType::Date,   FieldType::DateTime,
                               FieldType::Boolean, FieldType::Blob,  FieldType::UInt64};
    for (FieldType type : types) {
        SCOPED_TRACE(std::string(fieldTypeName(type)));
        ClientDataSet t("T");
        t.addField(fieldDef("F", type, 10));
        t.open();
        Field& f = t.field(0);
        // Before any row exists, and on a new row.
        for (int pass = 0; pass < 2; ++pass) {
            EXPECT_TRUE(f.isNull());
            EXPECT_EQ(f.asInteger(), 0);
            EXPECT_EQ(f.asFloat(), 0.0);
            EXPECT_EQ(f.asString(), "");
            EXPECT_EQ(f.asDateTime(), text::DateTime{});
            EXPECT_EQ(f.asBytes(), "");
            t.edit();
        }
    }
}

TEST(TextForms, FollowTheTablesFormats)
{
    const text::DateTime afternoon = *text::DateTime::fromParts(2024, 3, 14, 13, 5, 0);
    struct Row {
        const char* name;
        FieldType type;
        std::function<void(Field&)> write;
        const char* greek;
        const char* invariant;
    };
    // Each value has two expected texts. Greek formats use a decimal comma and a 12-hour clock
    // with a mark behind it, so 13:05 shows as 1:05:00 and midnight as 12:00:00; invariant formats
    // use a point and 24 hours. The short date looks the same in both.
    const Row rows[] = {
        {"negative integer", FieldType::Int32, [](Field& f) { f.setInteger(-42); }, "-42", "-42"},
        {"64-bit integer", FieldType::Int64, [](Field& f) { f.setInteger(INT64_MIN); },
         "-9223372036854775808", "-9223372036854775808"},
        {"double", FieldType::Double, [](Field& f) { f.setFloat(12.5); }, "12,5", "12.5"},
        {"exact decimal", FieldType::Bcd, [](Field& f) { f.setFloat(1.25); }, "1,25", "1.25"},
        {"date-time at midnight shows the date only", FieldType::DateTime,
         [](Field& f) { f.setDateTime(kToday); }, "14/3/2024", "14/3/2024"},
        {"date-time with a time", FieldType::DateTime, [&](Field& f) { f.setDateTime(afternoon); },
         "14/3/2024 1:05:00 \xEC\xEC", "14/3/2024 13:05:00"},
        {"date field drops the time", FieldType::Date, [&](Field& f) { f.setDateTime(afternoon); },
         "14/3/2024", "14/3/2024"},
        {"time field shows the time only", FieldType::Time, [&](Field& f) { f.setDateTime(afternoon); },
         "1:05:00 \xEC\xEC", "13:05:00"},
        {"time field at midnight", FieldType::Time,
         [](Field& f) {
             // A time of zero is a value, not null, so a time field must show it, whereas a
             // date-time at midnight leaves the time out.
             f.setDateTime({0, 0});
         },
         "12:00:00 \xF0\xEC", "00:00:00"},
        {"boolean", FieldType::Boolean, [](Field& f) { f.setBoolean(true); }, "True", "True"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (bool greek : {true, false}) {
            ClientDataSet t("T", greek ? text::FormatSettings::greek() : text::FormatSettings::invariant());
            t.addField(fieldDef("F", row.type));
            t.open();
            t.edit();
            row.write(t.field(0));
            EXPECT_EQ(t.field(0).asString(), greek ? row.greek : row.invariant);
            // The text of a cell read by row and column must agree with the text of the field on
            // the current row.
            EXPECT_EQ(t.cellText(0, 0), t.field(0).asString());
        }
    }
}

TEST(TypedText, IsReadThroughTheUsersFormatsOrRefusedWithTheSystemsText)
{
    struct Row {
        const char* name;
        const char* field;
        const char* typed;
        const char* error;    // nullptr: accepted
        const char* shownAs;  // the field's text afterwards
    };
    // Typed numbers follow the Greek formats of the table: " -1,5E3 " loses its blanks and becomes
    // -1.5 times 1000, shown as -1500, while "12.5" is refused because the point is not the
    // decimal separator.
    const Row rows[] = {
        {"decimal comma", "PRICE", "12,5", nullptr, "12,5"},
        {"sign, exponent and blanks", "PRICE", " -1,5E3 ", nullptr, "-1500"},
        {"a point is not the decimal separator", "PRICE", "12.5",
         "'12.5' is not a valid floating point value for field 'PRICE'", "7"},
        {"two decimal separators", "PRICE", "1,2,3",
         "'1,2,3' is not a valid floating point value for field 'PRICE'", "7"},
        {"empty text stores null", "PRICE", "", nullptr, ""},
        {"integer", "ITEID", "42", nullptr, "42"},
        {"integer with a letter", "ITEID", "4x", "'4x' is not a valid integer value", "7"},
        {"integer beyond 32 bits", "ITEID", "3000000000",
         "3000000000 is not a valid value for field 'ITEID'. The allowed range is -2147483648 to 2147483647",
         "7"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LineTable fl(text::FormatSettings::greek());
        fl.table.edit();
        Field& f = fl.table.fieldByName(row.field);
        // Stores a known 7 first, also in the floating point field. A refused text must leave it
        // there, which is why the failing cases expect "7" afterwards.
        f.setInteger(7);
        // The helper gives empty text when nothing was thrown, so an accepted case is compared
        // with "".
        EXPECT_EQ(messageOf([&] { f.setString(row.typed); }), row.error ? row.error : "");
        EXPECT_EQ(f.asString(), row.shownAs);
    }
}

TEST(TypedText, DatesFollowTheShortDateFormatAndTodaysYear)
{
    struct Row {
        const char* name;
        const char* typed;
        std::optional<text::DateTime> value;  // nullopt: refused
    };
    const Row rows[] = {
        {"day, month, year", "5/11/2023", text::DateTime::fromParts(2023, 11, 5)},
        {"two numbers take this year", "5/11", text::DateTime::fromParts(2024, 11, 5)},
        {"with a time", "5/11/2023 10:30", text::DateTime::fromParts(2023, 11, 5, 10, 30)},
        {"no such day", "31/2/2024", std::nullopt},
        {"not a date", "tomorrow", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HeaderTable ft(text::FormatSettings::greek());
        // The year left out of "5/11" comes from this clock. With it fixed at 14 March 2024 the
        // result is 5 November 2024, in whatever year the test runs.
        ft.table.setClock([] { return kToday; });
        ft.table.edit();
        Field& date = ft.table.fieldByName("FTRDATE");
        // Starts from a known date, so the refused texts can be shown to leave the old value
        // alone.
        date.setDateTime(kToday);
        std::string error = messageOf([&] { date.setString(row.typed); });
        if (row.value) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(date.asDateTime(), *row.value);
        } else {
            EXPECT_EQ(error, "'" + std::string(row.typed) + "' is not a valid date and time");
            EXPECT_EQ(date.asDateTime(), kToday);
        }
    }
}

TEST(TypedText, TextFieldsAreCutToTheirSizeWithoutError)
{
    HeaderTable ft;
    ft.table.edit();
    Field& code = ft.table.fieldByName("CUSCODE");
    const std::string greek(20, '\xC1');  // 20 capital alphas in 1253
    // Each letter is one byte in code page 1253, and the field holds 15, so the last 5 of the 20
    // are dropped silently.
    code.setString(greek);
    EXPECT_EQ(code.asString(), std::string(15, '\xC1'));
    // Fifteen characters fill the field exactly and must survive whole, which guards the boundary
    // of the cut.
    code.setString("exactly fifteen");
    EXPECT_EQ(code.asString(), "exactly fifteen");

    ClientDataSet notes("N");
    // The declared size of 10 is smaller than the 20 letters written, yet a memo must keep them
    // all.
    notes.addField(fieldDef("NOTE", FieldType::Memo, 10));
    notes.open();
    notes.edit();
    notes.field(0).setString(greek);
    EXPECT_EQ(notes.field(0).asString(), greek) << "a memo's size is no limit";
}

TEST(Conversions, BetweenTypesFollowThePlatform)
{
    struct Row {
        const char* name;
        FieldType type;
        std::function<void(Field&)> write;
        std::function<std::string(const Field&)> read;
        std::string expected;
    };
    auto text = [](const Field& f) { return f.asString(); };
    auto integer = [](const Field& f) { return std::to_string(f.asInteger()); };
    // Halves go to the even neighbour, so 2.5 gives 2 but 3.5 gives 4. An empty expected text
    // marks a write that must fail: 18446744073709551615 is above the largest signed 64-bit
    // number.
    const Row rows[] = {
        {"float into integer rounds half to even (down)", FieldType::Int32, [](Field& f) { f.setFloat(2.5); },
         integer, "2"},
        {"float into integer rounds half to even (up)", FieldType::Int32, [](Field& f) { f.setFloat(3.5); },
         integer, "4"},
        {"integer into double", FieldType::Double, [](Field& f) { f.setInteger(3); }, text, "3"},
        {"integer text read as integer", FieldType::String, [](Field& f) { f.setString(" 42"); }, integer,
         "42"},
        {"boolean into text", FieldType::String, [](Field& f) { f.setBoolean(false); }, text, "False"},
        {"date-time into double counts days", FieldType::Double,
         [](Field& f) {
             // A day has 86,400,000 milliseconds, so 43,200,000 is half a day and the date-time
             // reads as 2.5.
             f.setDateTime({2, 43'200'000});
         },
         text, "2.5"},
        {"double into date-time", FieldType::DateTime, [](Field& f) { f.setFloat(-1.25); },
         [](const Field& f) {
             // For negative numbers the fraction still counts forward as a time of day: -1.25 is
             // day -1 and a quarter of a day, 21,600,000 milliseconds, not day -2 with three
             // quarters.
             return std::to_string(f.asDateTime().days) + " " + std::to_string(f.asDateTime().msecs);
         },
         "-1 21600000"},
        {"decimal text keeps its digits", FieldType::Bcd, [](Field& f) { f.setString(" -1.50 "); }, text,
         "-1.50"},
        {"decimal text in exponent form", FieldType::Bcd, [](Field& f) { f.setString("1.5E2"); }, text,
         "150"},
        {"unsigned beyond 63 bits as text", FieldType::UInt64,
         [](Field& f) { f.setString("18446744073709551615"); }, text, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ClientDataSet t("T");
        t.addField(fieldDef("F", row.type, 20));
        t.open();
        t.edit();
        std::string error = messageOf([&] { row.write(t.field(0)); });
        if (row.expected.empty()) {
            // Only the refusal matters here; its wording is not compared.
            EXPECT_NE(error, "");
        } else {
            EXPECT_EQ(error, "");
            EXPECT_EQ(row.read(t.field(0)), row.expected);
        }
    }
}

TEST(Conversions, ImpossibleOnesNameTheFieldAndType)
{
    HeaderTable ft;
    ft.table.edit();
    // The fields that are read below need values first: a null field reads as zero, empty text or
    // day zero without any error, so the bad conversions would go unnoticed.
    ft.table.fieldByName("CUSID").setInteger(1);
    ft.table.fieldByName("CUSNAME").setString("abc");
    EXPECT_EQ(messageOf([&] { ft.table.fieldByName("CUSID").asDateTime(); }),
              "Cannot access field 'CUSID' as type DateTime");
    EXPECT_EQ(messageOf([&] { ft.table.fieldByName("FTRDATE").setBoolean(true); }),
              "Cannot access field 'FTRDATE' as type Boolean");
    EXPECT_EQ(messageOf([&] { ft.table.fieldByName("CUSNAME").asInteger(); }),
              "'abc' is not a valid integer value");
    // The floating point message names the field, while the integer one above quotes just the
    // text.
    EXPECT_EQ(messageOf([&] { ft.table.fieldByName("CUSNAME").asFloat(); }),
              "'abc' is not a valid floating point value for field 'CUSNAME'");
}

TEST(ReadOnlyFields, RefuseWritesEvenWhileEditing)
{
    ClientDataSet t("T");
    FieldDef id = fieldDef("ID", FieldType::AutoInc);
    id.readOnly = true;
    t.addField(id);
    t.open();
    // Puts the table in insert state, so the refusal below comes from the field being read-only
    // and not from the table's mode.
    t.edit();
    EXPECT_EQ(messageOf([&] { t.field(0).setInteger(1); }), "Field 'ID' cannot be modified");
    EXPECT_TRUE(t.field(0).isNull());
}

}  // namespace
}  // namespace dvk::clientdata
