/*
 * Turns a column's declared type text into a ColumnKind and a length. The text is upper-cased
 * once, then compared from top to bottom, with Unknown as the fallback. Names compared whole match
 * only the bare word, while prefix comparisons also take a suffix, as in DECIMAL(10,2).
 */
#include "server/store/sqlite/DeclaredType.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace velquora::store::sqlite {

namespace {

std::string upper(std::string_view text)
{
    std::string out(text);
    // toupper is undefined for negative values, so each character passes through unsigned char
    // first.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

// The first number in parentheses: VARCHAR(15) -> 15; none or absurd -> 0.
int lengthIn(std::string_view type)
{
    auto open = type.find('(');
    if (open == std::string_view::npos) return 0;
    int n = 0;
    // Digits must follow the parenthesis directly; a blank there leaves the length at 0.
    for (std::size_t i = open + 1; i < type.size() && std::isdigit(static_cast<unsigned char>(type[i]));
         ++i) {
        n = n * 10 + (type[i] - '0');
        // Tested after each digit, so n is at most 1,000,000 before the next multiplication and
        // cannot overflow.
        if (n > 1'000'000) return 0;
    }
    return n;
}

bool startsWith(const std::string& s, std::string_view prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

DeclaredType declaredType(std::string_view declared)
{
    const std::string t = upper(declared);
    if (t.empty()) return {};
    if (t == "INTEGER" || t == "INT" || t == "SMALLINT" || t == "MEDIUMINT" || t == "TINYINT")
        return {ColumnKind::Int32, 0};
    if (startsWith(t, "BIGINT") || t == "INT8") return {ColumnKind::Int64, 0};
    if (t == "DOUBLE" || t == "DOUBLE PRECISION" || t == "REAL" || t == "FLOAT" || startsWith(t, "NUMERIC") ||
        startsWith(t, "DECIMAL"))
        return {ColumnKind::Double, 0};
    if (t == "DATE") return {ColumnKind::Date, 0};
    if (t == "DATETIME" || t == "TIMESTAMP") return {ColumnKind::DateTime, 0};
    if (t == "BOOLEAN") return {ColumnKind::Boolean, 0};
    if (t == "BLOB") return {ColumnKind::Bytes, 0};
    // Only text kinds carry a length: VARCHAR(15) gives 15, plain TEXT gives 0.
    if (startsWith(t, "VARCHAR") || startsWith(t, "CHAR") || startsWith(t, "NVARCHAR") ||
        startsWith(t, "TEXT") || startsWith(t, "CHARACTER"))
        return {ColumnKind::Text, lengthIn(t)};
    return {};
}

}  // namespace velquora::store::sqlite
