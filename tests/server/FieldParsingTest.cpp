// Reading ids, amounts and dates as clients write them into a document.
#include <gtest/gtest.h>

#include "server/engine/FieldParsing.h"
#include "server/store/Decimal.h"

namespace velquora::engine {
namespace {

// Apart from blanks around it, the whole text must be a number that fits 32 bits. A text such as
// "12a" is refused as a whole and not read as 12, and an overflow is refused rather than wrapped
// to some other record's id.
TEST(FieldParsing, Ids)
{
    struct Row {
        const char* name;
        const char* text;
        // No value stands for a refused text. Zero is a real result, so callers must not take it
        // for "missing".
        std::optional<int32_t> expected;
    } rows[] = {
        {"plain", "42", 42},
        {"zero is a value; the store finds no such record", "0", 0},
        {"negative as the client writes it", "-7", -7},
        {"blanks around", " 12 ", 12},
        {"largest 32-bit", "2147483647", 2147483647},
        {"one past 32-bit", "2147483648", std::nullopt},
        {"empty", "", std::nullopt},
        {"sign only", "-", std::nullopt},
        {"decimal", "1.5", std::nullopt},
        {"trailing letter", "12a", std::nullopt},
        {"many digits do not wrap", "99999999999999999999", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parseId(row.text), row.expected);
    }
}

// Amounts are read exactly at their column's scale, never rounded: each row gives the value's
// text or the problem.
TEST(FieldParsing, Amounts)
{
    using store::DecimalProblem;
    struct Row {
        const char* name;
        const char* text;
        // The scale decides the outcome as much as the text does: 1.5 is fine at 4 and too precise
        // at 0. The limit of fifteen digits is also counted at the scale. 99999999999.9999 has 11
        // + 4 and fits, while 100000000000 at scale 4 has 12 + 4 and is too large.
        int scale;
        const char* expected;  // the value's text, when it is read
        // Rows that are read leave this out and so expect None. The exponent is applied before the
        // problem is chosen: 12.345E3 is the whole number 12345 and fits scale 0, 1E-5 needs five
        // decimals and is too precise at 4, and a huge exponent is too large without being worked
        // out in full.
        DecimalProblem problem = DecimalProblem::None;
    } rows[] = {
        {"decimal comma (Greek formats)", "12,5", 4, "12.5"},
        {"decimal point", "12.5", 4, "12.5"},
        {"integer", "3", 3, "3"},
        {"sign and blanks", " -0,25 ", 4, "-0.25"},
        {"plus sign", "+4.90", 4, "4.9"},
        {"trailing zeros beyond the scale are no decimals", "4.900000", 2, "4.9"},
        {"exponent as general format writes a small price", "1E-4", 4, "0.0001"},
        {"exponent with comma", "1,5E2", 2, "150"},
        {"exponent that makes a whole number", "12.345E3", 0, "12345"},
        {"zero in any form", "-0,000E5", 2, "0"},
        {"leading separator", ",5", 4, "0.5"},
        {"leading zeros", "000012.50", 2, "12.5"},
        {"fifteen digits at the scale", "99999999999.9999", 4, "99999999999.9999"},
        {"a decimal too many", "0.12345", 4, nullptr, DecimalProblem::TooPrecise},
        {"exponent that leaves a decimal too many", "1E-5", 4, nullptr, DecimalProblem::TooPrecise},
        {"one decimal for a whole-number column", "1.5", 0, nullptr, DecimalProblem::TooPrecise},
        {"sixteen digits at the scale", "100000000000", 4, nullptr, DecimalProblem::TooLarge},
        {"forty digits", "1234567890123456789012345678901234567890", 2, nullptr, DecimalProblem::TooLarge},
        {"huge exponent", "1E999999999999", 2, nullptr, DecimalProblem::TooLarge},
        {"tiny exponent", "1E-999999999999", 2, nullptr, DecimalProblem::TooPrecise},
        {"both separators", "1,234.5", 4, nullptr, DecimalProblem::NotANumber},
        {"thousands grouping is not a decimal", "1.234,5", 4, nullptr, DecimalProblem::NotANumber},
        {"two signs", "--5", 4, nullptr, DecimalProblem::NotANumber},
        {"sign after the digits", "5-", 4, nullptr, DecimalProblem::NotANumber},
        {"empty: the client sends it for an unset quantity", "", 4, nullptr, DecimalProblem::NotANumber},
        {"separator only", ",", 4, nullptr, DecimalProblem::NotANumber},
        {"exponent without digits", "1E", 4, nullptr, DecimalProblem::NotANumber},
        {"words", "abc", 4, nullptr, DecimalProblem::NotANumber},
        {"not a number", "nan", 4, nullptr, DecimalProblem::NotANumber},
        {"infinity", "inf", 4, nullptr, DecimalProblem::NotANumber},
        {"hexadecimal", "0x10", 4, nullptr, DecimalProblem::NotANumber},
        {"blank inside", "1 000", 4, nullptr, DecimalProblem::NotANumber},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const store::ParsedDecimal parsed = store::parseDecimal(row.text, row.scale);
        EXPECT_EQ(parsed.problem, row.problem);
        // Stops here when a value is there without being expected, or the other way round:
        // comparing a text with a null expected would be undefined.
        ASSERT_EQ(parsed.value.has_value(), row.expected != nullptr);
        if (parsed.value) {
            EXPECT_EQ(parsed.value->text(), row.expected);
            // The text drops trailing zeros but the value keeps its column's scale: "+4.90" at 4
            // prints as 4.9 and still has scale 4.
            EXPECT_EQ(parsed.value->scale(), row.scale);
        }
    }
}

// With slashes or dots the day comes first, so 5/3/2024 is 5 March; with dashes the year comes
// first. One separator must be used throughout. A marker puts the hour on the 12-hour clock: 2:30
// μμ is 14:30, 12:10 πμ is 0:10, 12:00 PM stays 12:00, and 13:00 with a marker is refused.
TEST(FieldParsing, Dates)
{
    using store::Timestamp;
    struct Row {
        const char* name;
        const char* text;
        // Written as year, month, day and then the time, whatever the order in the text. Texts
        // without a time are expected to equal a Timestamp given its date alone.
        std::optional<Timestamp> expected;
    } rows[] = {
        {"d/M/yyyy", "5/3/2024", Timestamp{2024, 3, 5}},
        {"dd/MM/yyyy", "05/03/2024", Timestamp{2024, 3, 5}},
        {"dotted", "05.03.2024", Timestamp{2024, 3, 5}},
        {"ISO", "2024-03-05", Timestamp{2024, 3, 5}},
        {"ISO with T and time", "2024-03-05T14:30:15", Timestamp{2024, 3, 5, 14, 30, 15}},
        {"ISO with space and minutes", "2024-03-05 14:30", Timestamp{2024, 3, 5, 14, 30, 0}},
        {"time after the date", "5/3/2024 9:05:07", Timestamp{2024, 3, 5, 9, 5, 7}},
        {"Greek afternoon marker", "5/3/2024 2:30:00 μμ", Timestamp{2024, 3, 5, 14, 30, 0}},
        {"Greek midnight hour", "5/3/2024 12:10:00 πμ", Timestamp{2024, 3, 5, 0, 10, 0}},
        {"English marker", "5/3/2024 12:00 PM", Timestamp{2024, 3, 5, 12, 0, 0}},
        {"leap day", "29/2/2024", Timestamp{2024, 2, 29}},
        {"no leap day", "29/2/2023", std::nullopt},
        {"31 April", "31/4/2024", std::nullopt},
        {"month 13", "1/13/2024", std::nullopt},
        {"two-digit year would guess the century", "5/3/24", std::nullopt},
        {"mixed separators", "5/3.2024", std::nullopt},
        {"hour 24", "5/3/2024 24:00", std::nullopt},
        {"hour 13 with a marker", "5/3/2024 13:00 μμ", std::nullopt},
        {"time glued to the year", "5/3/202410:00", std::nullopt},
        {"trailing words", "5/3/2024 tomorrow", std::nullopt},
        {"year before 1900", "1/1/1899", std::nullopt},
        {"empty: the client sends it for a null date", "", std::nullopt},
        {"ISO without day", "2024-03", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // An impossible date gives no value and is not moved to a near one: 29/2/2023 does not
        // turn into 1 March. The empty text for a null date also ends as no value, so the caller
        // has to tell "none" from "wrong" by itself.
        EXPECT_EQ(parseDocumentDate(row.text), row.expected);
    }
}

}  // namespace
}  // namespace velquora::engine
