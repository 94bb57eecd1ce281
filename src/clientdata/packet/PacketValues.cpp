/*
 * Converts single values between their packet text and numbers, booleans, dates, times and bytes.
 * The parse functions take the whole text or give nullopt, leaving it to the caller to report the
 * failure. The append functions add to the end of the caller's string, and those that can refuse a
 * value do so before writing anything. Date-times are put together from the separate date and time
 * functions in both directions, so a change to either form has to be made on the parsing and the
 * appending side alike.
 */
#include "clientdata/packet/PacketValues.h"

#include <array>
#include <charconv>
#include <cmath>

#include "text/AsciiCase.h"

namespace dvk::clientdata::packet {

namespace {

// A character's position is its six-bit value; encoding indexes this string and decoding builds
// its reverse table from it.
constexpr std::string_view kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// n digits at text[at]; -1 when any is not a digit.
int digitsAt(std::string_view text, size_t at, size_t n)
{
    // The caller must have checked that at + n lies within the text. Since a run of digits is
    // never negative, -1 cannot be mistaken for a value.
    int value = 0;
    for (size_t i = at; i < at + n; ++i) {
        if (!isDigit(text[i])) {
            return -1;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Fills the buffer from the right, so short values get leading zeros: 7 at width 2 gives "07". The
// value must not be negative, the width must not exceed the buffer, and digits beyond the width
// are dropped.
void appendDigits(std::string& out, int value, int width)
{
    char buffer[12];
    for (int i = width - 1; i >= 0; --i) {
        buffer[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(buffer, static_cast<size_t>(width));
}

// Prices and quantities: at most 15 digits, no exponent. The digits then make an integer and
// 10^decimals a power of ten, both exact as doubles, so one division rounds correctly; this
// is several times faster than the general conversion. nullopt: use the general one.
std::optional<double> parseShortDecimal(std::string_view text)
{
    constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    // Reads text[0] unchecked, so the text must not be empty; parseDouble sees to that.
    size_t i = text[0] == '-' ? 1 : 0;
    uint64_t mantissa = 0;
    int digits = 0;
    int decimals = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (isDigit(c)) {
            mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
            ++digits;
            decimals += point ? 1 : 0;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    // A long run of digits may have wrapped the mantissa, but it is discarded here. The limit also
    // keeps decimals, which cannot exceed digits, inside the table of powers.
    if (digits == 0 || digits > 15) {
        return std::nullopt;
    }
    // "-12.50" arrives as mantissa 1250 with 2 decimals, giving 12.5, and the sign goes on last,
    // so "-0" keeps its negative zero.
    double value = static_cast<double>(mantissa) / kPowersOfTen[decimals];
    return text[0] == '-' ? -value : value;
}

// from_chars skips no blanks, takes no plus sign and stops at the first character it cannot use.
// Comparing end with the text's end is what rejects "12x"; a number too large for T fails through
// ec.
template <typename T>
std::optional<T> parseInteger(std::string_view text)
{
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<int64_t> parseSigned(std::string_view text)
{
    return parseInteger<int64_t>(text);
}

std::optional<uint64_t> parseUnsigned(std::string_view text)
{
    if (!text.empty() && text[0] == '-') {
        return std::nullopt;
    }
    return parseInteger<uint64_t>(text);
}

std::optional<double> parseDouble(std::string_view text)
{
    // from_chars would also take "inf" and "nan"; the packet form starts with a sign, a
    // digit or a point.
    if (text.empty() || !(isDigit(text[0]) || text[0] == '-' || text[0] == '.')) {
        return std::nullopt;
    }
    // An empty result here does not mean a bad number: exponents, more than 15 digits and
    // malformed text all fall through to from_chars, which decides.
    if (std::optional<double> quick = parseShortDecimal(text)) {
        return quick;
    }
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "-inf" gets past the first-character test because of its sign, so isfinite has to stop it
    // here.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Checks the form only, with no limit on length and no conversion that could lose digits.
// "-12.50", "5." and ".5" pass; "-", "." and anything with an exponent do not.
bool isDecimalText(std::string_view text)
{
    size_t i = 0;
    if (i < text.size() && text[i] == '-') {
        ++i;
    }
    size_t digits = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && isDigit(text[i]); ++i) {
            ++digits;
        }
    }
    return digits > 0 && i == text.size();
}

std::optional<bool> parseBoolean(std::string_view text)
{
    if (text::equalsIgnoringCase(text, "true")) {
        return true;
    }
    if (text::equalsIgnoringCase(text, "false")) {
        return false;
    }
    return std::nullopt;
}

std::optional<text::DateTime> parseDate(std::string_view text)
{
    if (text.size() != 8) {
        return std::nullopt;
    }
    // Only digits are checked here: "20240229" hands 2024, 2 and 29 to fromParts as they were
    // read.
    int year = digitsAt(text, 0, 4);
    int month = digitsAt(text, 4, 2);
    int day = digitsAt(text, 6, 2);
    if (year < 0 || month < 0 || day < 0) {
        return std::nullopt;
    }
    return text::DateTime::fromParts(year, month, day);
}

std::optional<text::DateTime> parseTime(std::string_view text)
{
    // hh:nn:ss, then three millisecond digits with no separator (some writers leave them out).
    if ((text.size() != 8 && text.size() != 11) || text[2] != ':' || text[5] != ':') {
        return std::nullopt;
    }
    int hour = digitsAt(text, 0, 2);
    int minute = digitsAt(text, 3, 2);
    int second = digitsAt(text, 6, 2);
    int msec = text.size() == 11 ? digitsAt(text, 8, 3) : 0;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0) {
        return std::nullopt;
    }
    // Milliseconds since midnight, with day 0: "13:45:30250" gives 49530 seconds and so 49530250.
    return text::DateTime{0, ((hour * 60 + minute) * 60 + second) * 1000 + msec};
}

std::optional<text::DateTime> parseDateTime(std::string_view text)
{
    // substr cuts to what is there, so a text under eight characters fails in parseDate. Past the
    // next test there are at least nine, which makes text[8] valid.
    std::optional<text::DateTime> date = parseDate(text.substr(0, 8));
    if (!date || text.size() == 8) {
        return date;
    }
    if (text[8] != 'T') {
        return std::nullopt;
    }
    std::optional<text::DateTime> time = parseTime(text.substr(9));
    if (!time) {
        return std::nullopt;
    }
    return text::DateTime{date->days, time->msecs};
}

std::optional<std::string> decodeBase64(std::string_view text)
{
    // Built once, on the first call; -1 marks a byte outside the alphabet.
    static const std::array<int8_t, 256> kValue = [] {
        std::array<int8_t, 256> t{};
        t.fill(-1);
        for (size_t i = 0; i < kBase64.size(); ++i) {
            t[static_cast<unsigned char>(kBase64[i])] = static_cast<int8_t>(i);
        }
        return t;
    }();
    std::string out;
    out.reserve(text.size() / 4 * 3);
    uint32_t bits = 0;
    int count = 0;
    size_t padding = 0;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            continue;
        }
        if (c == '=') {
            ++padding;
            continue;
        }
        int8_t v = kValue[static_cast<unsigned char>(c)];
        if (v < 0 || padding > 0) {
            return std::nullopt;  // not base64, or data after the padding (missing padding is fine)
        }
        // Gathers six bits per character; four characters make 24 bits, or three bytes. Resetting
        // afterwards leaves only the unfinished group for the code after the loop.
        bits = (bits << 6) | static_cast<uint32_t>(v);
        if (++count == 4) {
            out += static_cast<char>((bits >> 16) & 0xFF);
            out += static_cast<char>((bits >> 8) & 0xFF);
            out += static_cast<char>(bits & 0xFF);
            bits = 0;
            count = 0;
        }
    }
    // A single leftover character holds six bits, too few for a byte. Empty or all-blank text
    // passes and gives an empty string.
    if (count == 1 || padding > 2) {
        return std::nullopt;
    }
    if (count == 2) {
        out += static_cast<char>((bits >> 4) & 0xFF);
    } else if (count == 3) {
        // Three characters hold 18 bits, of which the lowest two are dropped: "QUI=" has values
        // 16, 20 and 8, making 66824, and the shifts yield 65 and 66, "AB".
        out += static_cast<char>((bits >> 10) & 0xFF);
        out += static_cast<char>((bits >> 2) & 0xFF);
    }
    return out;
}

void appendDouble(std::string& out, double value)
{
    char buffer[64];
    // Without a precision to_chars writes the shortest text that reads back as the same double.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string_view text(buffer, static_cast<size_t>(end - buffer));
    // "1e+16" -> "1E16", "1e-06" -> "1E-6": the packet's exponent form.
    size_t e = text.find('e');
    if (e == std::string_view::npos) {
        out.append(text);
        return;
    }
    out.append(text.substr(0, e)).append("E");
    std::string_view exponent = text.substr(e + 1);
    if (exponent[0] == '-') {
        out += '-';
    }
    exponent.remove_prefix(exponent[0] == '-' || exponent[0] == '+' ? 1 : 0);
    // Stops at one digit, so an exponent never becomes empty.
    while (exponent.size() > 1 && exponent[0] == '0') {
        exponent.remove_prefix(1);
    }
    out.append(exponent);
}

bool appendDate(std::string& out, const text::DateTime& value)
{
    int year = 0;
    int month = 0;
    int day = 0;
    value.toParts(year, month, day);
    // The form has exactly four year digits; refusing here leaves out untouched.
    if (year < 1 || year > 9999) {
        return false;
    }
    appendDigits(out, year, 4);
    appendDigits(out, month, 2);
    appendDigits(out, day, 2);
    return true;
}

void appendTime(std::string& out, const text::DateTime& value)
{
    int hour = 0;
    int minute = 0;
    int second = 0;
    int msec = 0;
    value.toTime(hour, minute, second, msec);
    appendDigits(out, hour, 2);
    out += ':';
    appendDigits(out, minute, 2);
    out += ':';
    appendDigits(out, second, 2);
    // No separator before the milliseconds: this is the 11-character form parseTime reads.
    appendDigits(out, msec, 3);
}

bool appendDateTime(std::string& out, const text::DateTime& value)
{
    if (!appendDate(out, value)) {
        return false;
    }
    // Midnight is written as the date alone, which parseDateTime accepts as eight characters.
    if (!value.isMidnight()) {
        out += 'T';
        appendTime(out, value);
    }
    return true;
}

void appendBase64(std::string& out, std::string_view bytes)
{
    size_t i = 0;
    // Going through unsigned char keeps a byte such as 0xFF from being sign-extended and spoiling
    // its neighbours in the OR.
    auto at = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t bits = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
        out += kBase64[bits >> 18];
        out += kBase64[(bits >> 12) & 63];
        out += kBase64[(bits >> 6) & 63];
        out += kBase64[bits & 63];
    }
    size_t rest = bytes.size() - i;
    if (rest == 1) {
        uint32_t bits = at(i) << 16;
        out += kBase64[bits >> 18];
        out += kBase64[(bits >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        // The missing third byte counts as zero bits: "AB" gives 16, 20 and 8, hence "QUI=".
        uint32_t bits = (at(i) << 16) | (at(i + 1) << 8);
        out += kBase64[bits >> 18];
        out += kBase64[(bits >> 12) & 63];
        out += kBase64[(bits >> 6) & 63];
        out += '=';
    }
}

}  // namespace dvk::clientdata::packet
