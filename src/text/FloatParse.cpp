// Floating-point text by the grammar: blanks, sign, digits with at most one decimal
// separator (the user's), an optional exponent, blanks. Nothing else is accepted.
#include <charconv>
#include <cmath>
#include <limits>

#include "text/ValueText.h"

namespace dvk::text {
namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool isBlank(char c)
{
    return c == ' ';
}

// Adds one decimal digit to an exponent without overflow; far beyond any double's range.
int64_t addExponentDigit(int64_t e, char c)
{
    constexpr int64_t kCap = 1'000'000'000;
    return e >= kCap ? kCap : e * 10 + (c - '0');
}

}  // namespace

std::optional<double> parseFloat(std::string_view text, const FormatSettings& fs)
{
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && isBlank(text[i])) ++i;

    // The grammar is checked here; from_chars only turns the normalised copy into a number.
    std::string normal;
    normal.reserve(n + 2);
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-') normal.push_back('-');
        ++i;
    }
    int intDigits = 0;         // integer digits after leading zeros
    int leadingFracZeros = 0;  // zeros after the separator before the first non-zero digit
    bool nonZeroSeen = false;
    std::size_t mantissaDigits = 0;
    for (; i < n && isDigit(text[i]); ++i, ++mantissaDigits) {
        normal.push_back(text[i]);
        nonZeroSeen = nonZeroSeen || text[i] != '0';
        if (nonZeroSeen) ++intDigits;
    }
    if (i < n && text[i] == fs.decimalSeparator) {
        normal.push_back('.');
        for (++i; i < n && isDigit(text[i]); ++i, ++mantissaDigits) {
            normal.push_back(text[i]);
            if (!nonZeroSeen && text[i] == '0') ++leadingFracZeros;
            nonZeroSeen = nonZeroSeen || text[i] != '0';
        }
    }
    if (mantissaDigits == 0) {
        return std::nullopt;
    }
    int64_t exponent = 0;
    if (i < n && (text[i] == 'E' || text[i] == 'e')) {
        normal.push_back('e');
        ++i;
        bool negative = false;
        if (i < n && (text[i] == '+' || text[i] == '-')) {
            negative = text[i] == '-';
            if (negative) normal.push_back('-');
            ++i;
        }
        std::size_t expDigits = 0;
        for (; i < n && isDigit(text[i]); ++i, ++expDigits) {
            normal.push_back(text[i]);
            exponent = addExponentDigit(exponent, text[i]);
        }
        if (expDigits == 0) {
            return std::nullopt;
        }
        if (negative) exponent = -exponent;
    }
    while (i < n && isBlank(text[i])) ++i;
    if (i != n) {
        return std::nullopt;
    }

    double value = 0;
    const auto r = std::from_chars(normal.data(), normal.data() + normal.size(), value);
    if (r.ec == std::errc::result_out_of_range) {
        // Too small rounds to zero; too large has no value a field could hold.
        const int64_t magnitude = (intDigits > 0 ? intDigits : -leadingFracZeros) + exponent;
        if (magnitude > 0) {
            return std::nullopt;
        }
        return normal[0] == '-' ? -0.0 : 0.0;
    }
    if (r.ec != std::errc{} || r.ptr != normal.data() + normal.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace dvk::text
