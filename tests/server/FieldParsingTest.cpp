// Reading ids, amounts and dates as clients write them into a document.
#include <gtest/gtest.h>

#include "server/engine/FieldParsing.h"

namespace velquora::engine {
namespace {

TEST(FieldParsing, Ids)
{
    struct Row {
        const char* name;
        const char* text;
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

TEST(FieldParsing, Amounts)
{
    struct Row {
        const char* name;
        const char* text;
        std::optional<double> expected;
    } rows[] = {
        {"decimal comma (Greek formats)", "12,5", 12.5},
        {"decimal point", "12.5", 12.5},
        {"integer", "3", 3.0},
        {"sign and blanks", " -0,25 ", -0.25},
        {"exponent as general format writes it", "1E16", 1e16},
        {"small exponent with comma", "1,5E-5", 1.5e-5},
        {"leading separator", ",5", 0.5},
        {"two separators", "1,234.5", std::nullopt},
        {"thousands grouping is not a decimal", "1.234,5", std::nullopt},
        {"empty: the client sends it for an unset quantity", "", std::nullopt},
        {"separator only", ",", std::nullopt},
        {"exponent without digits", "1E", std::nullopt},
        {"words", "abc", std::nullopt},
        {"not a number", "nan", std::nullopt},
        {"infinity", "inf", std::nullopt},
        {"overflows to infinity", "1E999", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parseDecimal(row.text), row.expected);
    }
}

TEST(FieldParsing, Dates)
{
    using store::Timestamp;
    struct Row {
        const char* name;
        const char* text;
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
        EXPECT_EQ(parseDocumentDate(row.text), row.expected);
    }
}

}  // namespace
}  // namespace velquora::engine
