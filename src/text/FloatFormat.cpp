// General format with 15 significant digits, correctly rounded, ties away from zero.
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "text/ValueText.h"

namespace dvk::text {
namespace {

constexpr int kPrecision = 15;

struct Decimal {
    std::array<char, kPrecision> digits{};  // '0'..'9', the first never '0' for a non-zero value
    int count = 0;                          // significant digits after trailing zeros are dropped
    int exponent = 0;                       // value = d.ddd × 10^exponent
};

// Reads the digits and exponent of a to_chars scientific form "d.ddde±xx".
int splitScientific(const char* first, const char* last, char* digits, int maxDigits, int& exponent)
{
    int n = 0;
    const char* p = first;
    for (; p != last && *p != 'e'; ++p) {
        if (*p != '.' && n < maxDigits) {
            digits[n++] = *p;
        }
    }
    ++p;  // 'e'
    if (*p == '+') {
        ++p;
    }
    std::from_chars(p, last, exponent);
    return n;
}

// Rounds |value| (finite, non-zero) to kPrecision digits.
Decimal roundToPrecision(double magnitude)
{
    // Most values have a shortest form of at most kPrecision digits, and then it is the
    // rounding too: the shortest form lies within half a unit in the last place of the value
    // (under 1.2e-16 of it), far inside half a unit of the fifteenth digit (at least 5e-16 of
    // it), so no rounding to fifteen digits can come out elsewhere or meet a tie. Not for
    // subnormal values: their last place is coarser.
    if (magnitude >= std::numeric_limits<double>::min()) {
        char shortest[40];
        const auto res =
            std::to_chars(shortest, shortest + sizeof shortest, magnitude, std::chars_format::scientific);
        Decimal d;
        char digits[kPrecision + 2];
        const int count = splitScientific(shortest, res.ptr, digits, kPrecision + 1, d.exponent);
        if (count <= kPrecision) {
            std::copy(digits, digits + count, d.digits.begin());
            d.count = count;
            while (d.count > 1 && d.digits[static_cast<std::size_t>(d.count - 1)] == '0') --d.count;
            return d;
        }
    }
    // Seventeen digits decide the rounding unless they end in "50": then the exact
    // expansion tells a true tie (rounded away from zero) from a value just below it.
    char buf[40];
    auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific, kPrecision + 1);
    char digits[kPrecision + 2]{};
    int exponent = 0;
    splitScientific(buf, res.ptr, digits, kPrecision + 2, exponent);

    bool roundUp = digits[kPrecision] >= '5';
    if (digits[kPrecision] == '5' && digits[kPrecision + 1] == '0') {
        static thread_local std::array<char, 800> exact;  // a double has at most 767 significant digits
        res = std::to_chars(exact.data(), exact.data() + exact.size(), magnitude,
                            std::chars_format::scientific, 780);
        char longDigits[kPrecision + 1];
        splitScientific(exact.data(), res.ptr, longDigits, kPrecision + 1, exponent);
        roundUp = longDigits[kPrecision] >= '5';
    }

    Decimal d;
    std::copy(digits, digits + kPrecision, d.digits.begin());
    d.exponent = exponent;
    if (roundUp) {
        int i = kPrecision - 1;
        for (; i >= 0 && d.digits[static_cast<std::size_t>(i)] == '9'; --i) {
            d.digits[static_cast<std::size_t>(i)] = '0';
        }
        if (i < 0) {
            d.digits[0] = '1';
            ++d.exponent;
        } else {
            ++d.digits[static_cast<std::size_t>(i)];
        }
    }
    d.count = kPrecision;
    while (d.count > 1 && d.digits[static_cast<std::size_t>(d.count - 1)] == '0') {
        --d.count;
    }
    return d;
}

}  // namespace

std::string formatFloat(double value, const FormatSettings& fs)
{
    if (std::isnan(value)) {
        return "NAN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-INF" : "INF";
    }
    if (value == 0) {
        return "0";  // also for -0
    }
    const Decimal d = roundToPrecision(std::fabs(value));
    const std::string_view digits(d.digits.data(), static_cast<std::size_t>(d.count));
    // The format counts the exponent with the point before the first digit (0.ddd × 10^e).
    const int pointExponent = d.exponent + 1;

    std::string out;
    out.reserve(32);
    if (value < 0) {
        out.push_back('-');
    }
    if (pointExponent > kPrecision || pointExponent < -3) {
        out.push_back(digits[0]);
        if (digits.size() > 1) {
            out.push_back(fs.decimalSeparator);
            out.append(digits.substr(1));
        }
        out.push_back('E');
        if (d.exponent < 0) {
            out.push_back('-');
        }
        char exp[8];
        const auto r = std::to_chars(exp, exp + sizeof exp, std::abs(d.exponent));
        out.append(exp, r.ptr);
    } else if (pointExponent <= 0) {
        out.push_back('0');
        out.push_back(fs.decimalSeparator);
        out.append(static_cast<std::size_t>(-pointExponent), '0');
        out.append(digits);
    } else if (digits.size() <= static_cast<std::size_t>(pointExponent)) {
        out.append(digits);
        out.append(static_cast<std::size_t>(pointExponent) - digits.size(), '0');
    } else {
        out.append(digits.substr(0, static_cast<std::size_t>(pointExponent)));
        out.push_back(fs.decimalSeparator);
        out.append(digits.substr(static_cast<std::size_t>(pointExponent)));
    }
    return out;
}

std::string formatInteger(int64_t value)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

}  // namespace dvk::text
