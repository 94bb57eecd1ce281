#pragma once
// Exact decimal amounts: a whole count of a column's smallest unit (value = units / 10^scale),
// never binary floating point. Quantities, prices and values of documents are computed and
// stored this way; the scales of the columns are here, once.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velquora::store {

// Significant digits every amount column keeps, so each stored amount is also read back
// exactly by a reader that goes through an 8-byte float (which carries any 15 digits).
inline constexpr int kAmountDigits = 15;
inline constexpr int kQuantityScale = 3;  // PRIMARYQTY: thousandths
inline constexpr int kPriceScale = 4;     // PRICE
inline constexpr int kValueScale = 2;     // LINEVALUE, TOTALVALUE: cents

class Decimal {
public:
    constexpr Decimal() = default;
    // units / 10^scale. The caller keeps |units| below 10^kAmountDigits.
    constexpr Decimal(int64_t units, int scale) : units_(units), scale_(scale) {}

    int64_t units() const { return units_; }
    int scale() const { return scale_; }
    bool isZero() const { return units_ == 0; }
    bool isNegative() const { return units_ < 0; }

    // Plain decimal with '.', no exponent, no trailing zeros after the point: "14.7", "3",
    // "-0.05".
    std::string text() const;
    // The nearest double; it reads back as text() (kAmountDigits at most).
    double toDouble() const;

    // The same value at another scale; nullopt when it would need more decimals or more
    // than kAmountDigits digits.
    std::optional<Decimal> rescaled(int scale) const;

    friend bool operator==(const Decimal& a, const Decimal& b)
    {
        return a.scale_ == b.scale_ && a.units_ == b.units_;
    }

private:
    int64_t units_ = 0;
    int scale_ = 0;
};

enum class DecimalProblem {
    None,
    NotANumber,  // not of the grammar below
    TooPrecise,  // more decimals than the scale keeps (a value, not trailing zeros)
    TooLarge,    // more than kAmountDigits digits at the scale
};

struct ParsedDecimal {
    std::optional<Decimal> value;  // set when problem is None
    DecimalProblem problem = DecimalProblem::None;
};

// A number as clients write it, exactly at the given scale: optional blanks, an optional sign,
// digits with at most one decimal separator ('.' or ','; no thousands separators), an
// optional exponent ("E" or "e", an optional sign, digits), optional blanks. Never rounds.
ParsedDecimal parseDecimal(std::string_view text, int scale);

// a × b rounded once, half away from zero, to the given scale; nullopt when the result has
// more than kAmountDigits digits.
std::optional<Decimal> multiplyRounded(const Decimal& a, const Decimal& b, int scale);
// a + b at a's scale (b's must be the same); nullopt past kAmountDigits digits.
std::optional<Decimal> added(const Decimal& a, const Decimal& b);

// The decimal a double stands for (its shortest text that reads back as the same double),
// rounded half away from zero to the scale: how a stored float becomes an exact amount.
// nullopt for a value that is not finite or has more than kAmountDigits digits.
std::optional<Decimal> decimalOfDouble(double value, int scale);

}  // namespace velquora::store
