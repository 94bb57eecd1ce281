/*
 * Finds the first parameter placeholder in a query so that the query can be refused with the
 * placeholder's name. The scan moves over the text once, skipping whole quoted runs, comments and
 * names, because a mark inside those is not a placeholder. It accepts the quoting and parameter
 * styles of several SQL dialects at once and does not parse the statement.
 */
#include "server/engine/QueryParameters.h"

#include "server/engine/ReplyError.h"

namespace velquora::engine {

namespace {

bool nameStart(char c)
{
    // Bytes from 0x80 up count as letters, so a name in UTF-8 is kept whole.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool nameChar(char c)
{
    return nameStart(c) || (c >= '0' && c <= '9');
}

bool digit(char c)
{
    return c >= '0' && c <= '9';
}

// The end of a quoted run that starts at `at` with `quote`, a doubled quote standing for one
// (and, with backslashes, a backslash escaping the next byte); the text's end when unclosed.
std::size_t afterQuoted(std::string_view sql, std::size_t at, char quote, bool backslashes)
{
    // In 'it''s' the doubled quote is stepped over and the run ends after the last one. With
    // backslashes on, 'a\'b' is also one run.
    for (std::size_t i = at + 1; i < sql.size(); ++i) {
        if (backslashes && sql[i] == '\\') {
            ++i;
            continue;
        }
        if (sql[i] != quote) continue;
        if (i + 1 < sql.size() && sql[i + 1] == quote) {
            ++i;
            continue;
        }
        return i + 1;
    }
    return sql.size();
}

// The dollar quote's tag at `at` ("$$", "$tag$"), or empty when none starts there.
std::string_view dollarTag(std::string_view sql, std::size_t at)
{
    // A tag cannot start with a digit, so "$1$" gives none.
    std::size_t i = at + 1;
    if (i < sql.size() && nameStart(sql[i]))
        while (i < sql.size() && nameChar(sql[i])) ++i;
    if (i < sql.size() && sql[i] == '$') return sql.substr(at, i + 1 - at);
    return {};
}

}  // namespace

std::optional<std::string> firstParameter(std::string_view sql)
{
    std::size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        // At the end of the text the NUL stands in for a next character and matches none of the
        // tests below.
        const char next = i + 1 < sql.size() ? sql[i + 1] : '\0';
        if (c == '\'') {
            // E'...' (PostgreSQL) takes backslash escapes.
            const bool escapes =
                i > 0 && (sql[i - 1] == 'E' || sql[i - 1] == 'e') && (i == 1 || !nameChar(sql[i - 2]));
            i = afterQuoted(sql, i, '\'', escapes);
        } else if (c == '"' || c == '`') {
            i = afterQuoted(sql, i, c, false);
        } else if (c == '[') {
            const std::size_t end = sql.find(']', i + 1);
            // An unclosed run takes the rest of the text, here and in the branches below, so
            // nothing after it is reported.
            i = end == std::string_view::npos ? sql.size() : end + 1;
        } else if (c == '-' && next == '-') {
            const std::size_t end = sql.find('\n', i);
            i = end == std::string_view::npos ? sql.size() : end + 1;
        } else if (c == '/' && next == '*') {
            const std::size_t end = sql.find("*/", i + 2);
            i = end == std::string_view::npos ? sql.size() : end + 2;
        } else if (c == '?') {
            // A bare '?' is returned as it is, and "?12" with its number.
            std::size_t end = i + 1;
            while (end < sql.size() && digit(sql[end])) ++end;
            return std::string(sql.substr(i, end - i));
        } else if (c == ':' && next == ':') {
            // Both colons are passed together; otherwise the second one in "x::int" would be read
            // as the parameter ":int".
            i += 2;  // a cast
        } else if ((c == ':' || c == '@') && nameStart(next)) {
            std::size_t end = i + 1;
            while (end < sql.size() && nameChar(sql[end])) ++end;
            return std::string(sql.substr(i, end - i));
        } else if (c == '$' && digit(next)) {
            std::size_t end = i + 1;
            while (end < sql.size() && digit(sql[end])) ++end;
            return std::string(sql.substr(i, end - i));
        } else if (c == '$' && (i == 0 || !nameChar(sql[i - 1]))) {
            // The tag is tried before a $name because both start alike: "$body$" opens a quoted
            // text, while "$body" followed by a space is a parameter.
            const std::string_view tag = dollarTag(sql, i);
            if (!tag.empty()) {
                // The search starts after the opening tag, so that tag cannot be taken for its own
                // end.
                const std::size_t end = sql.find(tag, i + tag.size());
                i = end == std::string_view::npos ? sql.size() : end + tag.size();
            } else if (nameStart(next)) {
                // SQLite's $name.
                std::size_t end = i + 1;
                while (end < sql.size() && nameChar(sql[end])) ++end;
                return std::string(sql.substr(i, end - i));
            } else {
                ++i;
            }
        } else if (nameChar(c)) {
            // A name or number as a whole: a '$' inside one (PostgreSQL allows it) is no parameter.
            while (i < sql.size() && (nameChar(sql[i]) || sql[i] == '$')) ++i;
        } else {
            ++i;
        }
    }
    return std::nullopt;
}

void refuseParameters(std::string_view sql)
{
    // Only the first parameter is named, even when the query holds more; a query without one
    // returns normally.
    if (const auto parameter = firstParameter(sql))
        throw ReplyError(Refusal::QueryParameter,
                         "The query holds the parameter " + *parameter + ": " + kNoParameters);
}

}  // namespace velquora::engine
