// Exact amounts: a line's value rounded once, the sum of lines, and floats of old databases
// made exact, each read back through a double as every output reads them.
#include <gtest/gtest.h>

#include <charconv>
#include <limits>

#include "server/store/Decimal.h"

namespace velquora::store {
namespace {

// to_chars without a precision writes the fewest digits that read back as the same double, so any
// binary noise becomes visible: 3 * 0.1 would give 0.30000000000000004. On failure the "?" matches
// none of the expected texts.
std::string shortest(double value)
{
    char buffer[32];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : "?";
}

// A text that cannot be read fails the test, but the helper still returns zero, so the caller goes
// on without touching an empty optional.
Decimal amount(const char* text, int scale)
{
    const ParsedDecimal parsed = parseDecimal(text, scale);
    EXPECT_TRUE(parsed.value) << text;
    return parsed.value.value_or(Decimal(0, scale));
}

// The exact product is rounded a single time: 0.333 × 0.3333 is 0.1109889 and becomes 0.11. The
// last row's product is near 10 to the 19th, too large for a value, and must give nothing rather
// than a wrapped number.
TEST(Decimal, LineValuesAreRoundedOnceHalfAwayFromZero)
{
    struct Row {
        const char* name;
        const char* quantity;
        const char* price;
        const char* value;  // nullptr: too large
    } rows[] = {
        {"3 × 0.1 is 0.3, not 0.30000000000000004", "3", "0.1", "0.3"},
        {"3 × 4.90 is 14.7", "3", "4.90", "14.7"},
        {"half a cent rounds up", "1", "0.005", "0.01"},
        {"just under half a cent rounds down", "1", "0.0049", "0"},
        {"half a cent of a negative rounds away from zero", "-1", "0.005", "-0.01"},
        {"thousandths of a quantity", "0.333", "0.3333", "0.11"},
        {"largest value a column keeps", "999999999.999", "10000", "9999999999990"},
        {"a value past fifteen digits", "999999999999.999", "9999999.9999", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<Decimal> value = multiplyRounded(amount(row.quantity, kQuantityScale),
                                                             amount(row.price, kPriceScale), kValueScale);
        ASSERT_EQ(value.has_value(), row.value != nullptr);
        if (!value) continue;
        EXPECT_EQ(value->text(), row.value);
        EXPECT_EQ(shortest(value->toDouble()), row.value) << "every reader goes through a double";
    }
}

// Ten times 0.1 in doubles ends just below 1; here it must be 1. 9999999999999.99 already uses
// fifteen digits, so one more cent would need a sixteenth and the sum is refused.
TEST(Decimal, SumsStayExactAndStopAtFifteenDigits)
{
    Decimal total(0, kValueScale);
    for (int i = 0; i < 10; ++i) total = *added(total, amount("0.1", kValueScale));
    EXPECT_EQ(total.text(), "1");
    EXPECT_FALSE(added(amount("9999999999999.99", kValueScale), amount("0.01", kValueScale)));
}

// The double 2.675 lies slightly below that number, and rounding its binary value would give 2.67.
// The expected 2.68 comes from rounding the digits a reader saw.
TEST(Decimal, FloatsOfOldDatabasesBecomeTheDecimalsTheyShowed)
{
    struct Row {
        const char* name;
        double stored;
        int scale;
        const char* expected;  // nullptr: cannot be converted
    } rows[] = {
        {"the float of 3 × 0.1", 3 * 0.1, kValueScale, "0.3"},
        {"the float of 3 × 4.90", 3 * 4.90, kValueScale, "14.7"},
        {"a shown half rounds away from zero", 2.675, kValueScale, "2.68"},
        {"a negative half", -0.125, kValueScale, "-0.13"},
        {"exact already", 12.5, kPriceScale, "12.5"},
        {"below the scale", 0.0004, kQuantityScale, "0"},
        {"whole", 25.0, kValueScale, "25"},
        {"too large for the column", 1e24, kValueScale, nullptr},
        {"not finite", std::numeric_limits<double>::infinity(), kValueScale, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<Decimal> converted = decimalOfDouble(row.stored, row.scale);
        ASSERT_EQ(converted.has_value(), row.expected != nullptr);
        if (converted) {
            EXPECT_EQ(converted->text(), row.expected);
        }
    }
}

TEST(Decimal, RescalingNeverDropsADecimal)
{
    EXPECT_EQ(Decimal(1230, 3).rescaled(2), Decimal(123, 2));
    EXPECT_FALSE(Decimal(1235, 3).rescaled(2));
    EXPECT_EQ(Decimal(5, 0).rescaled(4), Decimal(50000, 4));
    EXPECT_FALSE(Decimal(99999999999999, 0).rescaled(4));
}

}  // namespace
}  // namespace velquora::store
