/*
 * Checks the fields of master records and reports what is wrong with each as a column and a
 * reason. The functions for each record type collect the problems of all their columns, so a
 * caller can show them together, while requireValid turns the first into an exception. Texts go
 * through textProblem and item prices through checkPrice; neither changes the value it checks.
 */
#include "server/engine/MasterRecords.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "server/store/Decimal.h"
#include "text/CodePage.h"
#include "text/Utf.h"

namespace velquora::engine {

namespace {

struct Rule {
    const char* column;
    std::size_t maxChars;
    bool required;
};

void check(std::vector<FieldProblem>& problems, const Rule& rule, std::string_view text)
{
    if (auto reason = textProblem(text, rule.maxChars, rule.required))
        problems.push_back({rule.column, std::move(*reason)});
}

void checkPrice(std::vector<FieldProblem>& problems, const char* column, double price)
{
    // This test comes first because NaN compares false with everything and would pass the sign
    // test. A price is then converted to the document's fixed scale and back; if the result is a
    // different double, the price has more decimals than a document keeps.
    if (!std::isfinite(price))
        problems.push_back({column, "not a number"});
    else if (price < 0)
        problems.push_back({column, "a price must not be negative"});
    else if (const auto exact = store::decimalOfDouble(price, store::kPriceScale); !exact)
        problems.push_back({column, "too large for a document's price"});
    // The desktop client offers the item's price for its line: a document must be able to take it.
    else if (exact->toDouble() != price)
        problems.push_back({column, "more than " + std::to_string(store::kPriceScale) +
                                        " decimals: a document's price keeps " +
                                        std::to_string(store::kPriceScale)});
}

std::string codePoint(char32_t c)
{
    char buffer[16];
    // At least four digits are written, so 0x1B shows as U+001B; the buffer has room for the
    // longest value, eight digits.
    std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
    return buffer;
}

// One character of UTF-8 already known to be valid: 2 to 4 bytes.
char32_t decodeValid(std::string_view bytes)
{
    const auto lead = static_cast<unsigned char>(bytes[0]);
    // The lead byte keeps its low 5, 4 or 3 bits and each later byte adds six. For E2 82 AC that
    // is 2, then 0x82, then 0x20AC, the euro sign.
    char32_t c = lead & (bytes.size() == 2 ? 0x1Fu : bytes.size() == 3 ? 0x0Fu : 0x07u);
    for (std::size_t i = 1; i < bytes.size(); ++i)
        c = (c << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3Fu);
    return c;
}

}  // namespace

std::optional<std::string> textProblem(std::string_view utf8, std::size_t maxChars, bool required)
{
    // This must come first: the steps below take lengths from lead bytes and would cut characters
    // wrongly, or read past the end, in malformed text.
    if (!dvk::text::isValidUtf8(utf8)) return "not valid UTF-8 (is the file in another encoding?)";
    // An empty optional field is fine and ends the check here.
    if (utf8.empty()) return required ? std::optional<std::string>("missing value") : std::nullopt;
    if (utf8.find('\0') != std::string_view::npos) return "holds a NUL character";
    // Controls are never part of a code or a name, and a terminal obeys them when the value
    // is shown later (an export, vlq --format table): ESC, line breaks, DEL, C1.
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        // UTF-8 writes U+0080 to U+009F as C2 followed by 80 to 9F, so the second byte is itself
        // the code point: C2 85 is U+0085. C2 cannot be a continuation byte, so looking at single
        // bytes is enough.
        const bool c1 = byte == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) < 0xA0;
        if (byte < 0x20 || byte == 0x7F || c1)
            return "holds the control character " +
                   codePoint(c1 ? static_cast<char32_t>(static_cast<unsigned char>(utf8[i + 1])) : byte);
    }
    // One pass over the valid UTF-8: each character must be one the code page holds (none
    // outside the BMP is), and they are counted on the way.
    std::size_t chars = 0;
    // Characters are counted, not bytes: five Greek letters take ten bytes but count as five.
    for (std::size_t i = 0; i < utf8.size(); ++chars) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        const char32_t c = decodeValid(utf8.substr(i, length));
        // The range is tested before the cast, which would otherwise turn U+1F600 into U+F600 and
        // look up the wrong character.
        if (c > 0xFFFF || !dvk::text::utf16CharToAnsi(static_cast<char16_t>(c)))
            return "the character '" + std::string(utf8.substr(i, length)) + "' (" + codePoint(c) +
                   ") is not in the client's code page (Windows-1253)";
        i += length;
    }
    if (chars > maxChars) return std::to_string(chars) + " characters, at most " + std::to_string(maxChars);
    return std::nullopt;
}

std::vector<FieldProblem> companyProblems(const store::Company& company)
{
    std::vector<FieldProblem> problems;
    check(problems, {"CODE", kCodeChars, true}, company.code);
    check(problems, {"NAME", kNameChars, true}, company.name);
    return problems;
}

std::vector<FieldProblem> seriesProblems(const store::DemoSeries& series)
{
    std::vector<FieldProblem> problems;
    check(problems, {"CODE", kCodeChars, true}, series.code);
    check(problems, {"DESCR", kNameChars, true}, series.description);
    return problems;
}

std::vector<FieldProblem> customerProblems(const store::DemoCustomer& customer)
{
    std::vector<FieldProblem> problems;
    check(problems, {"CODE", kCodeChars, true}, customer.code);
    check(problems, {"NAME", kNameChars, true}, customer.name);
    // These columns may be empty, but a value that is present must meet the same character and
    // width rules.
    check(problems, {"AFM", 15, false}, customer.taxId);
    check(problems, {"CITY", 35, false}, customer.city);
    check(problems, {"PHONE", 20, false}, customer.phone);
    return problems;
}

std::vector<FieldProblem> itemProblems(const store::DemoItem& item)
{
    std::vector<FieldProblem> problems;
    check(problems, {"CODE", kCodeChars, true}, item.code);
    check(problems, {"DESCRIPTION", kNameChars, true}, item.description);
    check(problems, {"MUNIT", 10, false}, item.unit);
    checkPrice(problems, "WHSPRICE", item.wholesalePrice);
    checkPrice(problems, "RTLPRICE", item.retailPrice);
    return problems;
}

void requireValid(const std::vector<FieldProblem>& problems)
{
    if (!problems.empty()) throw std::runtime_error(problems.front().column + ": " + problems.front().reason);
}

}  // namespace velquora::engine
