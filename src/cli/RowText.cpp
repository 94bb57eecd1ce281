/*
 * Turns a loaded table into aligned columns, CSV, TSV or JSON. Aligned columns need the width of
 * every cell, so rowsAsTable builds the whole text in memory; the other writers append to an
 * AnsiOutput buffer and call wrote() after each row, so full blocks leave as they gather. CSV and
 * TSV share delimitedRows and differ in the separator and in how a cell is escaped. JSON is made
 * as UTF-8, the rest as ANSI text. writeJson moves the table's current record for some types, so
 * it needs a table it may change.
 */
#include "cli/RowText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "clientdata/FieldTraits.h"
#include "text/CodePage.h"
#include "text/Utf.h"

namespace dvk::cli {
namespace {

bool isNumber(clientdata::FieldType type)
{
    using clientdata::FieldClass;
    const FieldClass kind = clientdata::fieldClass(type);
    return kind == FieldClass::SignedInt || kind == FieldClass::UnsignedInt || kind == FieldClass::Float ||
           kind == FieldClass::Decimal;
}

// ANSI text for a terminal: each byte that is a control there (C0, DEL, and the bytes the code
// page leaves to C1) as '?', so a stored value cannot move the cursor, retitle the window or
// clear the screen of whoever reads the table.
std::string shownOnTerminal(std::string text)
{
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const char16_t unit = text::ansiCharToUtf16(byte);
        // The byte's number alone does not decide: 0x80 is the euro sign in the code page (U+20AC)
        // and stays, while a byte that maps into U+0080 to U+009F is replaced. One '?' for one
        // byte keeps the column width right.
        if (byte < 0x20 || byte == 0x7F || (unit >= 0x80 && unit < 0xA0)) c = '?';
    }
    return text;
}

// Every cell, the header first, as a terminal shows it; an inactive table has no fields and
// no rows.
std::vector<std::vector<std::string>> cells(const clientdata::ClientDataSet& table)
{
    std::vector<std::vector<std::string>> lines;
    // No lines at all for an inactive table, against a header line alone for an active one without
    // rows; rowsAsTable tells them apart by this.
    if (!table.active()) return lines;
    std::vector<std::string>& header = lines.emplace_back();
    for (int f = 0; f < table.fieldCount(); ++f) header.push_back(shownOnTerminal(table.field(f).name()));
    for (int r = 0; r < table.recordCount(); ++r) {
        std::vector<std::string>& line = lines.emplace_back();
        // A line break within a value becomes '?' too, so a record stays on one line.
        for (int f = 0; f < table.fieldCount(); ++f) line.push_back(shownOnTerminal(table.cellText(r, f)));
    }
    return lines;
}

bool isCsvSpecial(char c)
{
    return c == ',' || c == '"' || c == '\r' || c == '\n';
}

bool needsCsvQuotes(std::string_view value)
{
    return std::any_of(value.begin(), value.end(), isCsvSpecial);
}

// Quotes the value when it holds a comma, quote or line break, or when the caller insists, and
// doubles the quotes inside: a"b becomes "a""b".
void appendCsv(std::string& out, std::string_view value, bool forceQuotes)
{
    if (!forceQuotes && !needsCsvQuotes(value)) {
        out.append(value);
        return;
    }
    out += '"';
    for (const char c : value) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

// The backslash is escaped as well, so a reader can tell a stored line break from a stored
// backslash followed by n.
void appendTsv(std::string& out, std::string_view value)
{
    for (const char c : value) {
        switch (c) {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\\': out += "\\\\"; break;
            default: out += c;
        }
    }
}

std::string twoDigits(int value)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02d", value);
    return buffer;
}

std::string isoDate(const text::DateTime& value)
{
    int year = 0;
    int month = 0;
    int day = 0;
    value.toParts(year, month, day);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year, month, day);
    return buffer;
}

// Milliseconds appear only when there are some: 09:05:07, but 09:05:07.045.
std::string isoTime(const text::DateTime& value)
{
    int hour = 0;
    int minute = 0;
    int second = 0;
    int msec = 0;
    value.toTime(hour, minute, second, msec);
    std::string out = twoDigits(hour) + ":" + twoDigits(minute) + ":" + twoDigits(second);
    if (msec != 0) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, ".%03d", msec);
        out += buffer;
    }
    return out;
}

bool isDateClass(clientdata::FieldType type)
{
    return type == clientdata::FieldType::Date || type == clientdata::FieldType::Time ||
           type == clientdata::FieldType::DateTime || type == clientdata::FieldType::SqlTimeStamp;
}

// Types holding date and time show both parts, even at midnight: 2024-03-01T00:00:00.
std::string isoText(clientdata::FieldType type, const text::DateTime& value)
{
    if (type == clientdata::FieldType::Date) return isoDate(value);
    if (type == clientdata::FieldType::Time) return isoTime(value);
    return isoDate(value) + "T" + isoTime(value);
}

// Values as programs read them (dates ISO 8601, the rest as the table shows it, NULL apart),
// written cell by cell into the output's buffer: text is
// appended from the table's own bytes, so 100,000 rows need no string per cell.
template <class Append>
void delimitedRows(AnsiOutput& output, const clientdata::ClientDataSet& table, const RowOptions& options,
                   char separator, Append append)
{
    using clientdata::FieldClass;
    // An inactive table gives no output, not even an empty header line.
    if (!table.active()) return;
    std::string& out = output.text();
    const int fields = table.fieldCount();
    if (options.header) {
        for (int f = 0; f < fields; ++f) {
            if (f > 0) out += separator;
            // Names go through the same escaping as values, so a separator in a field name cannot
            // shift the columns.
            append(out, std::optional<std::string_view>(table.field(f).name()));
        }
        out += '\n';
    }
    // How each column is read: its bytes as they stand, a signed integer in decimal (as the
    // table writes it, without the call for each cell), or the table's text.
    enum class Read { Bytes, Signed, Text };
    // Settled once for each column, so the loop over the cells does not look up the field's class
    // again.
    std::vector<Read> reads(static_cast<size_t>(fields));
    for (int f = 0; f < fields; ++f) {
        const FieldClass kind = clientdata::fieldClass(table.field(f).type());
        reads[static_cast<size_t>(f)] =
            kind == FieldClass::SignedInt ? Read::Signed
            : kind == FieldClass::Text || kind == FieldClass::Memo || kind == FieldClass::Binary ? Read::Bytes
                                                                                                 : Read::Text;
    }
    const clientdata::RowStore& rows = table.rowStore();
    std::string scratch;
    // Room for any 64-bit integer: the longest, -9223372036854775808, takes 20 characters.
    char digits[24];
    for (int r = 0; r < table.recordCount(); ++r) {
        for (int f = 0; f < fields; ++f) {
            if (f > 0) out += separator;
            const Read read = reads[static_cast<size_t>(f)];
            // Asked before the value is read, because append must tell NULL (nullopt) from an
            // empty text.
            if (rows.isNull(r, f)) {
                append(out, std::nullopt);
            } else if (read == Read::Bytes) {
                append(out, std::optional<std::string_view>(rows.getBytes(r, f)));
            } else if (read == Read::Signed) {
                const auto end = std::to_chars(digits, digits + sizeof digits, rows.getInt(r, f)).ptr;
                append(out, std::optional<std::string_view>(
                                std::string_view(digits, static_cast<std::size_t>(end - digits))));
            } else {
                const clientdata::FieldType type = table.field(f).type();
                // Dates bypass cellText, which gives them in the table's own display format, and
                // take the ISO form.
                scratch = isDateClass(type) ? isoText(type, rows.getDateTime(r, f)) : table.cellText(r, f);
                append(out, std::optional<std::string_view>(scratch));
            }
        }
        out += '\n';
        // Called between rows, so the buffer can pass the block size by one row but a spill does
        // not split a row.
        output.wrote();
    }
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// JSON's number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJsonNumber(std::string_view text)
{
    std::size_t i = 0;
    const std::size_t n = text.size();
    // Takes a run of digits and says whether there was at least one, which rejects "-", "1." and
    // "1e".
    auto digits = [&] {
        const std::size_t from = i;
        while (i < n && isDigit(text[i])) ++i;
        return i > from;
    };
    if (i < n && text[i] == '-') ++i;
    // A leading 0 must stand alone: for "007" the walk stops at i = 1 of 3, and the result is
    // false.
    if (i < n && text[i] == '0')
        ++i;
    else if (!digits())
        return false;
    if (i < n && text[i] == '.') {
        ++i;
        if (!digits()) return false;
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        if (!digits()) return false;
    }
    // Whatever is left over makes it no number: "1,5" stops at the comma.
    return i == n;
}

// ANSI text as a JSON string in UTF-8, with the escapes nlohmann's dump writes.
void appendJsonString(std::string& out, std::string_view ansi)
{
    out += '"';
    for (std::size_t i = 0; i < ansi.size();) {
        const auto b = static_cast<unsigned char>(ansi[i]);
        std::size_t end = i + 1;
        if (b >= 0x80) {
            while (end < ansi.size() && static_cast<unsigned char>(ansi[end]) >= 0x80) ++end;
            const std::size_t at = out.size();
            // Grows the string to the room the conversion may need, writes straight into it, then
            // cuts it to the length really written.
            out.resize(at + text::ansiToUtf8Room(end - i));
            out.resize(at + text::ansiToUtf8Into(ansi.substr(i, end - i), out.data() + at));
        } else if (b == '"' || b == '\\') {
            out += '\\';
            out += static_cast<char>(b);
        } else if (b < 0x20) {
            switch (b) {
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default: {
                    constexpr char kHex[] = "0123456789abcdef";
                    const char escape[] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 15]};
                    out.append(escape, sizeof escape);
                }
            }
        } else {
            auto plain = [](unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; };
            while (end < ansi.size() && plain(static_cast<unsigned char>(ansi[end]))) ++end;
            out.append(ansi.data() + i, end - i);
        }
        i = end;
    }
    out += '"';
}

// One cell as JSON; scratch is room for a value's text, kept between cells.
void appendJsonValue(std::string& out, clientdata::ClientDataSet& table, int row, int f, std::string& scratch)
{
    using clientdata::FieldClass;
    const clientdata::RowStore& rows = table.rowStore();
    // NULL is settled first for every type, so the cases below have a value to read.
    if (rows.isNull(row, f)) {
        out += "null";
        return;
    }
    const clientdata::Field& field = table.field(f);
    const clientdata::FieldType type = field.type();
    switch (clientdata::fieldClass(type)) {
        case FieldClass::SignedInt: {
            char digits[24];
            const auto end = std::to_chars(digits, digits + sizeof digits, rows.getInt(row, f)).ptr;
            out.append(digits, static_cast<std::size_t>(end - digits));
            return;
        }
        case FieldClass::UnsignedInt:
        case FieldClass::Decimal:
            // The table's text keeps every digit, which a double might not. Text outside JSON's
            // grammar, such as one with a decimal comma, is written as a string so the document
            // stays valid.
            scratch = table.cellText(row, f);
            if (isJsonNumber(scratch))
                out += scratch;
            else
                appendJsonString(out, scratch);
            return;
        case FieldClass::Float: {
            // asFloat reads the current record, so the table must be moved to this row first; it
            // stays there afterwards.
            table.moveTo(row);
            const double value = field.asFloat();
            // JSON has no infinity or NaN, and the conversion below accepts finite values only.
            if (!std::isfinite(value)) {
                out += "null";
                return;
            }
            // The shortest text that reads back as the same double: the JSON library's own
            // (what its dump() writes for a number), without a value and a string per cell.
            std::array<char, 64> digits{};
            const char* end = nlohmann::detail::to_chars(digits.data(), digits.data() + digits.size(), value);
            out.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
            return;
        }
        case FieldClass::Boolean:
            table.moveTo(row);
            out += field.asBoolean() ? "true" : "false";
            return;
        case FieldClass::Text:
        case FieldClass::Memo:
        case FieldClass::Binary: appendJsonString(out, rows.getBytes(row, f)); return;
        default:
            // Dates in ISO form and other remaining types as the table shows them, both as
            // strings.
            scratch = isDateClass(type) ? isoText(type, rows.getDateTime(row, f)) : table.cellText(row, f);
            appendJsonString(out, scratch);
    }
}

}  // namespace

// Measures every column, then lays out the header, a rule of dashes and the rows. A single number
// column ID with 7 and 120 is 3 wide: "ID", "---", "  7", "120".
std::string rowsAsTable(const clientdata::ClientDataSet& table)
{
    const auto lines = cells(table);
    if (lines.empty()) return {};
    // ANSI text: one byte is one character, so byte counts are column widths.
    std::vector<size_t> widths(lines.front().size(), 0);
    for (const auto& line : lines) {
        for (size_t f = 0; f < line.size(); ++f) widths[f] = std::max(widths[f], line[f].size());
    }
    auto layout = [&](const std::vector<std::string>& line, bool header) {
        std::string out;
        for (size_t f = 0; f < line.size(); ++f) {
            const std::string padding(widths[f] - line[f].size(), ' ');
            // Numbers are right-aligned so their digits line up; the header and the rule stay
            // left-aligned.
            const bool right = !header && isNumber(table.field(static_cast<int>(f)).type());
            out += right ? padding + line[f] : line[f] + padding;
            if (f + 1 < line.size()) out += "  ";
        }
        // Trailing blanks of a left-aligned last column help nobody.
        out.erase(out.find_last_not_of(' ') + 1);
        return out + '\n';
    };
    std::string out = layout(lines.front(), true);
    std::vector<std::string> rule;
    rule.reserve(widths.size());
    for (const size_t width : widths) rule.emplace_back(width, '-');
    // Each dash run already has its column's full width, so layout adds just the gaps between
    // columns.
    out += layout(rule, true);
    for (size_t r = 1; r < lines.size(); ++r) out += layout(lines[r], false);
    return out;
}

void writeCsv(AnsiOutput& output, const clientdata::ClientDataSet& table, const RowOptions& options)
{
    // NULL is written as nullText without quotes, and a real value equal to it is forced into
    // quotes. With an empty nullText, NULL gives nothing and an empty text gives ""; with NULL as
    // the text, a stored NULL word comes out as "NULL".
    delimitedRows(output, table, options, ',', [&](std::string& out, std::optional<std::string_view> value) {
        if (!value)
            out += options.nullText;
        else
            appendCsv(out, *value, *value == options.nullText);
    });
}

void writeTsv(AnsiOutput& output, const clientdata::ClientDataSet& table, const RowOptions& options)
{
    // The null text goes out as given, without the escapes that values get.
    delimitedRows(output, table, options, '\t', [&](std::string& out, std::optional<std::string_view> value) {
        if (!value)
            out += options.nullText;
        else
            appendTsv(out, *value);
    });
}

void writeJson(std::ostream& out, clientdata::ClientDataSet& table)
{
    // The text made here is UTF-8 already: the output writes its bytes as they are.
    AnsiOutput output(out, OutputEncoding::Ansi);
    std::string& text = output.text();
    // The brackets are written for an inactive table too, so the output is then an empty array and
    // still valid JSON.
    text += '[';
    if (table.active()) {
        // Each key is escaped once, with its quotes and colon, and copied for every row.
        std::vector<std::string> keys;
        keys.reserve(static_cast<size_t>(table.fieldCount()));
        for (int f = 0; f < table.fieldCount(); ++f) {
            std::string& key = keys.emplace_back();
            appendJsonString(key, table.field(f).name());
            key += ':';
        }
        std::string scratch;
        for (int r = 0; r < table.recordCount(); ++r) {
            // The comma comes before each row except the first, so none is left hanging after the
            // last.
            text += r == 0 ? "\n{" : ",\n{";
            for (int f = 0; f < table.fieldCount(); ++f) {
                if (f > 0) text += ',';
                text += keys[static_cast<size_t>(f)];
                appendJsonValue(text, table, r, f, scratch);
            }
            text += '}';
            output.wrote();
        }
    }
    text += "\n]\n";
    // Writes what has gathered since the last full block, which for a small table is the whole
    // document.
    output.finish();
}

}  // namespace dvk::cli
