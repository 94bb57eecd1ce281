/*
 * Checks a table of numeric references for both decoded value and scanned length, then probes
 * isXmlChar at the edges of its ranges.
 */
#include "text/XmlReference.h"

#include <gtest/gtest.h>

namespace dvk::text {
namespace {

TEST(NumericReference, ReadsTheGrammarBothReadersShare)
{
    struct Row {
        std::string_view text;
        std::optional<char32_t> value;
        // Checked on failure too: scanning stops before the first character that does not fit, so
        // "&#12a;" gives 4, but a closing semicolon counts, so "&#;" gives 3.
        std::size_t length;
    };
    const Row rows[] = {
        {"&#193;", 193, 6},
        {"&#0193;rest", 193, 7},
        {"&#x3A9;", 0x3A9, 7},
        {"&#x3a9;", 0x3A9, 7},
        {"&#013;", 13, 6},
        {"&#0;", 0, 4},  // a reader's rule refuses it, not the grammar
        {"&#x10FFFF;", 0x10FFFF, 10},
        {"&#X41;", std::nullopt, 2},  // XML writes a lower-case x
        {"&#;", std::nullopt, 3},
        {"&#x;", std::nullopt, 4},
        {"&#12", std::nullopt, 4},
        {"&#12a;", std::nullopt, 4},
        {"&#xD800;", std::nullopt, 8},
        {"&#x110000;", std::nullopt, 10},
        {"&#99999999999999999999;", std::nullopt, 23},
    };
    for (const Row& row : rows) {
        // Reset per row so that a length left from the previous row cannot satisfy the check.
        std::size_t length = 0;
        EXPECT_EQ(numericReference(row.text, length), row.value) << row.text;
        EXPECT_EQ(length, row.length) << row.text;
    }
}

TEST(NumericReference, XmlCharacters)
{
    for (char32_t c :
         {U'\t', U'\n', U'\r', U' ', U'\uD7FF', U'\uE000', U'\uFFFD', U'\U00010000', U'\U0010FFFF'})
        EXPECT_TRUE(isXmlChar(c)) << static_cast<unsigned>(c);
    for (char32_t c : {char32_t{0}, char32_t{1}, char32_t{0x1F}, char32_t{0xD800}, char32_t{0xFFFE},
                       char32_t{0xFFFF}, char32_t{0x110000}})
        EXPECT_FALSE(isXmlChar(c)) << static_cast<unsigned>(c);
}

}  // namespace
}  // namespace dvk::text
