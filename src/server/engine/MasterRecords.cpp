#include "server/engine/MasterRecords.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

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
    if (!std::isfinite(price))
        problems.push_back({column, "not a number"});
    else if (price < 0)
        problems.push_back({column, "a price must not be negative"});
}

std::string codePoint(char32_t c)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
    return buffer;
}

}  // namespace

std::optional<std::string> textProblem(std::string_view utf8, std::size_t maxChars, bool required)
{
    if (!dvk::text::isValidUtf8(utf8)) return "not valid UTF-8 (is the file in another encoding?)";
    if (utf8.empty()) return required ? std::optional<std::string>("missing value") : std::nullopt;
    if (utf8.find('\0') != std::string_view::npos) return "holds a NUL character";
    // Most codes and numbers: one byte per character, and the code page holds all of ASCII.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        if (utf8.size() > maxChars)
            return std::to_string(utf8.size()) + " characters, at most " + std::to_string(maxChars);
        return std::nullopt;
    }
    const std::u16string wide = dvk::text::utf8ToUtf16(utf8);
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const char16_t unit = wide[i];
        if (dvk::text::utf16CharToAnsi(unit)) continue;
        char32_t c = unit;
        std::u16string_view one(&wide[i], 1);
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < wide.size()) {
            c = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                (static_cast<char32_t>(wide[i + 1]) - 0xDC00);
            one = std::u16string_view(&wide[i], 2);
        }
        return "the character '" + dvk::text::utf16ToUtf8(one) + "' (" + codePoint(c) +
               ") is not in the client's code page (Windows-1253)";
    }
    if (wide.size() > maxChars)
        return std::to_string(wide.size()) + " characters, at most " + std::to_string(maxChars);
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
