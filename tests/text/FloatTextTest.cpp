/*
 * Checks how floating point numbers and integers become text and how text becomes a number again,
 * under a point and a comma as decimal separator. Tables fix the notation, the rounding and the
 * accepted grammar, while a large sweep compares the digits with those of the standard library.
 * That sweep reads the written text back through parseFloat, so it can fail through either
 * function. The error messages for bad input are checked at the end.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "text/ValueText.h"

namespace dvk::text {
namespace {

// Shared by the tests below. A text written under one of them is to be read under the same one,
// since each refuses the other's separator.
const FormatSettings kDot = FormatSettings::invariant();
const FormatSettings kComma = FormatSettings::greek();

TEST(FormatFloat, GeneralFormatWithFifteenDigits)
{
    struct Row {
        const char* name;
        double value;
        const char* text;  // with the comma separator
    };
    // The value is rounded to fifteen digits first, and the power of ten after rounding picks the
    // notation: fixed from 1E-4 up to fifteen integer digits, scientific outside. So
    // 999999999999999.9 becomes 1E15, and a value just below 1E-4 prints as 0,0001. Ties are
    // judged on the exact binary value: 1000000000000005 is a true tie and goes up, while
    // 5906242349605.085 is stored slightly below its tie and goes down.
    const Row rows[] = {
        {"zero", 0.0, "0"},
        {"negative zero has no sign", -0.0, "0"},
        {"integer", 12.0, "12"},
        {"negative fraction", -12.5, "-12,5"},
        {"binary noise hidden by 15 digits", 0.1 + 0.2, "0,3"},
        {"one third", 1.0 / 3.0, "0,333333333333333"},
        {"two thirds rounds up", 2.0 / 3.0, "0,666666666666667"},
        {"largest fixed integer", 999999999999999.0, "999999999999999"},
        {"rounding carries into a new digit", 999999999999999.9, "1E15"},
        {"sixteen integer digits go scientific", 1e15, "1E15"},
        {"1E16", 1e16, "1E16"},
        {"scientific keeps fifteen digits", 1.23456789012345678e20, "1,23456789012346E20"},
        {"smallest fixed power", 1e-4, "0,0001"},
        {"fixed with leading zeros", 0.00012345, "0,00012345"},
        {"first scientific power below one", 1e-5, "1E-5"},
        {"scientific fraction", 1.5e-5, "1,5E-5"},
        {"just below 1E-4 rounds up to it", 0.00009999999999999999, "0,0001"},
        {"three-digit exponent", 1e-100, "1E-100"},
        {"smallest subnormal", 4.9406564584124654e-324, "4,94065645841247E-324"},
        {"a subnormal's digits are its value's, not its shortest form's", 1.5e-320, "1,49998330077402E-320"},
        {"largest subnormal", 2.2250738585072009e-308, "2,2250738585072E-308"},
        {"largest double", std::numeric_limits<double>::max(), "1,79769313486232E308"},
        {"tie rounds away from zero", 1000000000000005.0, "1,00000000000001E15"},
        {"negative tie rounds away from zero", -123456789012344.5, "-123456789012345"},
        {"power of two tie", std::ldexp(1.0, -22), "2,38418579101563E-7"},
        {"seventeen digits end in 50 but the value is below the tie", 5906242349605.085, "5906242349605,08"},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), "NAN"},
        {"infinity", std::numeric_limits<double>::infinity(), "INF"},
        {"negative infinity", -std::numeric_limits<double>::infinity(), "-INF"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(formatFloat(row.value, kComma), row.text);
    }
}

// Fifteen digits correctly rounded, however the value was found: random bit patterns across
// the whole range, and the short decimals that prices and quantities are. Two texts of fifteen
// digits never read as one double, so reading the text back tells whether its digits are right.
TEST(FormatFloat, FifteenDigitsCorrectlyRoundedAcrossTheRange)
{
    std::vector<double> values;
    // The fixed seed gives the same values on every run, so a failure can be repeated. Random bits
    // spread the values over all exponents; infinities and NaNs are dropped.
    std::mt19937_64 bits(20261218);
    while (values.size() < 100000) {
        const double v = std::bit_cast<double>(bits());
        if (std::isfinite(v)) values.push_back(v);
    }
    for (int k = 1; k <= 20000; ++k) values.push_back(k / 100.0);
    // These run from 1.1E-7 to 2.2E-4 and so cross the switch from scientific to fixed notation at
    // 1E-4.
    for (int k = 1; k <= 2000; ++k) values.push_back(k * 1.1e-7);
    // A double has at most 767 significant digits, so 780 after the point show it exactly. With
    // sign, first digit, point and exponent that is under 800 characters.
    static std::array<char, 800> exact;
    for (const double v : values) {
        // Exact ties round away from zero, which to_chars does not promise: they have a row above.
        auto res =
            std::to_chars(exact.data(), exact.data() + exact.size(), v, std::chars_format::scientific, 780);
        const std::string all(exact.data(), res.ptr);
        // Skips the point and fourteen decimals, which with the leading digit are the fifteen
        // kept, so rest begins at the sixteenth digit. It is an exact tie when that digit is 5 and
        // only zeros follow.
        const std::string rest = all.substr(all.find('.') + 15, all.find('e') - all.find('.') - 15);
        if (rest.find_first_not_of('0', 1) == std::string::npos && rest.front() == '5') continue;
        char fifteen[40];
        res = std::to_chars(fifteen, fifteen + sizeof fifteen, v, std::chars_format::scientific, 14);
        // The reference is the double nearest to the fifteen digits, not v itself: one third
        // differs from 0.333333333333333. to_chars writes no terminator, so the characters go
        // through a string before strtod reads them.
        const double expected = std::strtod(std::string(fifteen, res.ptr).c_str(), nullptr);
        const std::string text = formatFloat(v, kDot);
        const auto back = parseFloat(text, kDot);
        ASSERT_TRUE(back.has_value()) << text;
        ASSERT_EQ(*back, expected) << text << " for " << all.substr(0, 25);
    }
}

TEST(FormatFloat, UsesTheUsersDecimalSeparatorOnly)
{
    EXPECT_EQ(formatFloat(12.5, kDot), "12.5");
    EXPECT_EQ(formatFloat(1.5e-7, kDot), "1.5E-7");
    EXPECT_EQ(formatFloat(1234567.25, kComma), "1234567,25");  // no thousands separator
}

TEST(FormatInteger, PlainDecimal)
{
    EXPECT_EQ(formatInteger(0), "0");
    EXPECT_EQ(formatInteger(-42), "-42");
    // The smallest value has no positive counterpart in 64 bits, so its sign cannot be handled by
    // negating it.
    EXPECT_EQ(formatInteger(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(formatInteger(1234567), "1234567");
}

TEST(ParseFloat, FollowsTheGrammar)
{
    struct Row {
        const char* name;
        std::string text;
        std::optional<double> value;  // under the comma separator
    };
    // Too small a number becomes zero with its sign kept, but too large a one is refused, even
    // when only rounding takes it past the largest double. A zero mantissa stays zero under a huge
    // exponent. Blanks are skipped at the ends only. The embedded NUL row passes its length, and
    // its literal is split so that the 2 is not read as part of the escape.
    const Row rows[] = {
        {"integer", "12", 12.0},
        {"separator", "12,5", 12.5},
        {"leading separator", ",5", 0.5},
        {"trailing separator", "5,", 5.0},
        {"plus sign", "+3", 3.0},
        {"minus sign", "-3,25", -3.25},
        {"blanks around", "  -3,25  ", -3.25},
        {"exponent", "1E5", 1e5},
        {"lower-case exponent with sign", "-1,5e-3", -1.5e-3},
        {"exponent plus sign", "2e+2", 200.0},
        {"leading zeros", "00012,5000", 12.5},
        {"many digits", "123456789012345678901234567890", 1.2345678901234568e29},
        {"underflow is zero", "1e-400", 0.0},
        {"negative underflow keeps the sign", "-1e-400", -0.0},
        {"subnormal", "5e-324", 4.9406564584124654e-324},
        {"huge exponent of zero", "0e999999999999", 0.0},
        {"point is not this user's separator", "12.5", std::nullopt},
        {"two separators", "1,2,3", std::nullopt},
        {"empty", "", std::nullopt},
        {"blanks only", "   ", std::nullopt},
        {"sign only", "-", std::nullopt},
        {"separator only", ",", std::nullopt},
        {"exponent without mantissa", "e5", std::nullopt},
        {"exponent without digits", "1e", std::nullopt},
        {"exponent sign without digits", "1e+", std::nullopt},
        {"two signs", "+-1", std::nullopt},
        {"blank inside", "1 2", std::nullopt},
        {"blank after sign", "- 1", std::nullopt},
        {"tab is not a blank", "\t1", std::nullopt},
        {"hexadecimal", "0x10", std::nullopt},
        {"infinity word", "inf", std::nullopt},
        {"nan word", "nan", std::nullopt},
        {"overflow", "1e400", std::nullopt},
        {"overflow by a long exponent", "1e99999999999999999999", std::nullopt},
        {"rounds past the largest double", "1,7976931348623159e308", std::nullopt},
        {"thousands separator", "1.000", std::nullopt},
        {"trailing letter", "12a", std::nullopt},
        {"embedded nul",
         std::string("1\0"
                     "2",
                     3),
         std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto got = parseFloat(row.text, kComma);
        // Fatal, because the values are dereferenced below.
        ASSERT_EQ(got.has_value(), row.value.has_value());
        if (row.value) {
            EXPECT_EQ(*got, *row.value);
            // Negative zero equals zero in the comparison above, so the sign needs a check of its
            // own.
            EXPECT_EQ(std::signbit(*got), std::signbit(*row.value));
        }
    }
    EXPECT_EQ(parseFloat(" 12.5e1 ", kDot), 125.0);
    EXPECT_EQ(parseFloat("12,5", kDot), std::nullopt);
}

TEST(ParseFloat, RoundTripsItsOwnTextToFifteenDigits)
{
    // The largest double itself would not do here: its fifteen digits, 1.79769313486232E308, lie
    // above it and are refused as overflow.
    const double values[] = {0.1, 1.0 / 3.0, 123456.789, 1e-5, 2.5e-300, 1.7976931348623e308, -42.125};
    for (const FormatSettings* fs : {&kDot, &kComma}) {
        for (const double v : values) {
            SCOPED_TRACE(v);
            const auto back = parseFloat(formatFloat(v, *fs), *fs);
            ASSERT_TRUE(back.has_value());
            // The texts are compared, not the doubles, because digits past the fifteenth are lost
            // in writing. Rounding there moves a value by at most 5e-15 of its size, which the
            // 1e-14 tolerance below allows.
            EXPECT_EQ(formatFloat(*back, *fs), formatFloat(v, *fs));
            EXPECT_NEAR(*back, v, std::fabs(v) * 1e-14);
        }
    }
}

// The typed text appears between quotes exactly as given. The number message also names the field,
// while the date message has only the text.
TEST(ErrorTexts, AreTheSystemsOwn)
{
    EXPECT_EQ(invalidFloatMessage("1,2,3", "PRICE"),
              "'1,2,3' is not a valid floating point value for field 'PRICE'");
    EXPECT_EQ(invalidDateTimeMessage("31/2/2024"), "'31/2/2024' is not a valid date and time");
    // a user's text is never read as a format
    EXPECT_EQ(invalidDateTimeMessage("%s%n"), "'%s%n' is not a valid date and time");
}

}  // namespace
}  // namespace dvk::text
