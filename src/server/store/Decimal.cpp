/*
 * Converts, rescales, adds and multiplies amounts held as a whole number of units at a scale: 12.5
 * at scale 2 is 1250 units. parseDecimal() and decimalOfDouble() both reduce their input to a
 * sign, digits and a power of ten, and build() places these at the scale; the first has surplus
 * decimals refused, the second has them rounded. Amounts that do not fit come back as an empty
 * optional, with a DecimalProblem where the text was parsed.
 */
#include "server/store/Decimal.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "text/Blanks.h"

namespace velquora::store {

namespace {

// Exponents beyond this make every non-zero amount too large or too precise anyway.
constexpr int64_t kExponentCap = 100'000;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

constexpr int64_t pow10(int n)
{
    int64_t p = 1;
    for (int i = 0; i < n; ++i) p *= 10;
    return p;
}

constexpr int64_t kUnitsLimit = pow10(kAmountDigits);  // |units| stays below

// The amount sign × digits × 10^power at the scale. digits: no leading zeros. With round,
// decimals beyond the scale are rounded half away from zero instead of refused.
ParsedDecimal build(bool negative, std::string digits, int64_t power, int scale, bool round)
{
    // Trailing zeros move into the power, so 1.500 is not too precise for scale 1. Zero ends up
    // with no digits at all and returns early, whatever its power or sign.
    while (!digits.empty() && digits.back() == '0') {
        digits.pop_back();
        ++power;
    }
    if (digits.empty()) return {Decimal(0, scale), DecimalProblem::None};
    const auto count = static_cast<int64_t>(digits.size());
    // Digits before the point, as the amount has them once at the scale.
    if (count + power > kAmountDigits - scale) return {std::nullopt, DecimalProblem::TooLarge};
    bool roundUp = false;
    if (-power > scale) {
        if (!round) return {std::nullopt, DecimalProblem::TooPrecise};
        // keep is how many leading digits survive. 12.345 at scale 2 arrives as 12345 with power
        // -3: keep is 4, the next digit is 5, so 1234 becomes 1235. For 0.005 keep is 0, and the 5
        // still rounds up to one unit. For 0.0009 keep is -1: the first dropped place is a zero,
        // so the result is 0.
        const int64_t keep = count - (-power - scale);
        roundUp = keep >= 0 && digits[static_cast<std::size_t>(keep)] >= '5';
        digits.resize(static_cast<std::size_t>(std::max<int64_t>(keep, 0)));
        power = -scale;
    }
    int64_t units = 0;
    for (char c : digits) units = units * 10 + (c - '0');
    for (int64_t p = power + scale; p > 0; --p) units *= 10;
    if (roundUp) ++units;
    // Rounding up can carry a row of nines to the limit itself, which the digit count above did
    // not see.
    if (units >= kUnitsLimit) return {std::nullopt, DecimalProblem::TooLarge};
    return {Decimal(negative ? -units : units, scale), DecimalProblem::None};
}

}  // namespace

std::string Decimal::text() const
{
    // Negating as unsigned is defined for every int64_t, the smallest included.
    const uint64_t magnitude = units_ < 0 ? 0 - static_cast<uint64_t>(units_) : static_cast<uint64_t>(units_);
    std::string digits = std::to_string(magnitude);
    // Pads so that at least one digit is left before the point: 5 units at scale 2 become 005,
    // which splits into 0 and 05 and gives 0.05.
    if (static_cast<int>(digits.size()) <= scale_)
        digits.insert(0, static_cast<std::size_t>(scale_) - digits.size() + 1, '0');
    std::string whole = digits.substr(0, digits.size() - static_cast<std::size_t>(scale_));
    std::string fraction = digits.substr(whole.size());
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    std::string out = units_ < 0 ? "-" : "";
    out += whole;
    if (!fraction.empty()) out += "." + fraction;
    return out;
}

double Decimal::toDouble() const
{
    const std::string shown = text();
    double value = 0;
    // from_chars rounds correctly to the nearest double, whatever the process locale.
    const auto [end, error] = std::from_chars(shown.data(), shown.data() + shown.size(), value);
    return error == std::errc() && end == shown.data() + shown.size() ? value : 0;
}

std::optional<Decimal> Decimal::rescaled(int scale) const
{
    if (scale == scale_) return *this;
    // A smaller scale is accepted only if nothing is lost: 1250 at scale 2 becomes 125 at scale 1,
    // but is refused at scale 0 because 50 would remain.
    if (scale < scale_) {
        const int64_t divisor = pow10(scale_ - scale);
        if (units_ % divisor != 0) return std::nullopt;
        return Decimal(units_ / divisor, scale);
    }
    const int64_t factor = pow10(scale - scale_);
    // Compared by division before multiplying, so the product below stays under the limit.
    if (units_ >= kUnitsLimit / factor || units_ <= -kUnitsLimit / factor) return std::nullopt;
    return Decimal(units_ * factor, scale);
}

// Accepts a sign, digits with one comma or point, and an exponent. Either separator marks the
// decimals, never thousands: 1.234,5 stops at the comma and is refused as not a number. "-1,25e1"
// gives digits 125, two decimals and exponent 1, so power -1; at scale 2 that is -1250 units.
ParsedDecimal parseDecimal(std::string_view text, int scale)
{
    text = dvk::text::trimBlanks(text);
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::string digits;
    int64_t fractionDigits = 0;
    bool anyDigit = false, separator = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (isDigit(c)) {
            anyDigit = true;
            // Counted even for a zero that is not stored: 0.05 keeps only the digit 5, but with
            // two decimals.
            if (separator) ++fractionDigits;
            if (!digits.empty() || c != '0') digits += c;
        } else if ((c == ',' || c == '.') && !separator) {
            separator = true;
        } else {
            break;
        }
    }
    if (!anyDigit) return {std::nullopt, DecimalProblem::NotANumber};
    int64_t exponent = 0;
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
        ++i;
        bool negativeExponent = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
        const std::size_t start = i;
        for (; i < text.size() && isDigit(text[i]); ++i)
            exponent = std::min(exponent * 10 + (text[i] - '0'), kExponentCap);
        // An exponent mark needs at least one digit after it, so "1e" and "1e+" are refused.
        if (i == start) return {std::nullopt, DecimalProblem::NotANumber};
        if (negativeExponent) exponent = -exponent;
    }
    // Anything left over, such as a second separator or a unit, makes the whole text invalid.
    if (i != text.size()) return {std::nullopt, DecimalProblem::NotANumber};
    return build(negative, std::move(digits), exponent - fractionDigits, scale, false);
}

std::optional<Decimal> multiplyRounded(const Decimal& a, const Decimal& b, int scale)
{
    // Long multiplication of the magnitudes' digits (least significant first): the product of
    // two 15-digit amounts has up to 30 digits, beyond any portable integer type.
    constexpr std::size_t kDigits = 2 * kAmountDigits + 2;
    const auto digitsOf = [](int64_t units) {
        std::array<int, kAmountDigits + 1> out{};
        uint64_t magnitude = units < 0 ? 0 - static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
        for (std::size_t i = 0; magnitude != 0; ++i, magnitude /= 10)
            out.at(i) = static_cast<int>(magnitude % 10);
        return out;
    };
    const auto left = digitsOf(a.units()), right = digitsOf(b.units());
    std::array<int, kDigits> product{};
    // Columns are summed without carrying; each gets at most 16 products of up to 81, well within
    // an int. The next loop carries.
    for (std::size_t i = 0; i < left.size(); ++i)
        for (std::size_t j = 0; j < right.size(); ++j) product.at(i + j) += left.at(i) * right.at(j);
    for (std::size_t i = 0; i + 1 < kDigits; ++i) {
        product.at(i + 1) += product.at(i) / 10;
        product.at(i) %= 10;
    }
    // The digit where the result's units begin: below it, the decimals the scale drops.
    const int from = a.scale() + b.scale();
    // The product has the decimals of both factors. 1.25 × 0.5 is 125 × 5 = 625 with three
    // decimals; at scale 2 one digit is dropped, that 5 rounds up, and 62 becomes 63, or 0.63.
    const int dropped = std::max(from - scale, 0);
    const int added = std::max(scale - from, 0);
    if (added > kAmountDigits) return std::nullopt;
    const bool roundUp = dropped > 0 && product.at(static_cast<std::size_t>(dropped - 1)) >= 5;
    uint64_t units = 0;
    for (std::size_t i = kDigits; i-- > static_cast<std::size_t>(dropped);) {
        // Tested before each further digit, so units cannot overflow here; leading zeros pass
        // freely.
        if (units >= static_cast<uint64_t>(kUnitsLimit)) return std::nullopt;
        units = units * 10 + static_cast<uint64_t>(product.at(i));
    }
    for (int i = 0; i < added; ++i) units *= 10;
    if (roundUp) ++units;
    if (units >= static_cast<uint64_t>(kUnitsLimit)) return std::nullopt;
    const auto magnitude = static_cast<int64_t>(units);
    return Decimal((a.units() < 0) != (b.units() < 0) ? -magnitude : magnitude, scale);
}

// Both amounts must already be at the same scale: the units are added as they stand and the result
// takes a's scale. Use rescaled() first where they differ.
std::optional<Decimal> added(const Decimal& a, const Decimal& b)
{
    const int64_t sum = a.units() + b.units();  // both below 10^15: no overflow
    if (sum >= kUnitsLimit || sum <= -kUnitsLimit) return std::nullopt;
    return Decimal(sum, a.scale());
}

// Without a precision, to_chars writes the shortest text that reads back as the same double, and
// rounding works on that text. 2.675 at scale 2 therefore gives 2.68, although the binary value
// lies slightly below 2.675.
std::optional<Decimal> decimalOfDouble(double value, int scale)
{
    if (!std::isfinite(value)) return std::nullopt;
    char buffer[64];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (error != std::errc()) return std::nullopt;
    // d.ddddde±x: the mantissa's digits and the exponent.
    const std::string_view shown(buffer, static_cast<std::size_t>(end - buffer));
    const std::size_t e = shown.find('e');
    bool negative = false;
    std::string digits;
    int64_t fractionDigits = 0;
    bool separator = false;
    for (char c : shown.substr(0, e)) {
        if (c == '-') negative = true;
        if (c == '.') separator = true;
        if (!isDigit(c)) continue;
        if (separator) ++fractionDigits;
        if (!digits.empty() || c != '0') digits += c;
    }
    int64_t exponent = 0;
    // from_chars accepts a minus but no plus, so the plus is skipped by hand.
    const char* exponentText = shown.data() + e + 1 + (shown[e + 1] == '+' ? 1 : 0);
    if (std::from_chars(exponentText, shown.data() + shown.size(), exponent).ec != std::errc())
        return std::nullopt;
    ParsedDecimal parsed = build(negative, std::move(digits), exponent - fractionDigits, scale, true);
    return parsed.value;
}

}  // namespace velquora::store
