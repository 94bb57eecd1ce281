#include "cli/RowText.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "clientdata/FieldTraits.h"

namespace dvk::cli {
namespace {

bool isNumber(clientdata::FieldType type)
{
    using clientdata::FieldClass;
    const FieldClass kind = clientdata::fieldClass(type);
    return kind == FieldClass::SignedInt || kind == FieldClass::UnsignedInt || kind == FieldClass::Float ||
           kind == FieldClass::Decimal;
}

// Every cell, the header first; an inactive table has no fields and no rows.
std::vector<std::vector<std::string>> cells(const clientdata::ClientDataSet& table)
{
    std::vector<std::vector<std::string>> lines;
    if (!table.active()) return lines;
    std::vector<std::string>& header = lines.emplace_back();
    for (int f = 0; f < table.fieldCount(); ++f) header.push_back(table.field(f).name());
    for (int r = 0; r < table.recordCount(); ++r) {
        std::vector<std::string>& line = lines.emplace_back();
        for (int f = 0; f < table.fieldCount(); ++f) line.push_back(table.cellText(r, f));
    }
    return lines;
}

}  // namespace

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
    out += layout(rule, true);
    for (size_t r = 1; r < lines.size(); ++r) out += layout(lines[r], false);
    return out;
}

namespace {

void appendCsv(std::string& out, std::string_view value)
{
    if (value.find_first_of(",\"\r\n") == std::string_view::npos) {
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

}  // namespace

std::string rowsAsCsv(const clientdata::ClientDataSet& table)
{
    // Written cell by cell: a table of 100,000 rows needs no copy of itself as strings.
    std::string out;
    if (!table.active()) return out;
    const int fields = table.fieldCount();
    for (int f = 0; f < fields; ++f) {
        if (f > 0) out += ',';
        appendCsv(out, table.field(f).name());
    }
    out += '\n';
    std::vector<bool> text(static_cast<size_t>(fields));
    for (int f = 0; f < fields; ++f) {
        const auto kind = clientdata::fieldClass(table.field(f).type());
        text[static_cast<size_t>(f)] = kind == clientdata::FieldClass::Text ||
                                       kind == clientdata::FieldClass::Memo ||
                                       kind == clientdata::FieldClass::Binary;
    }
    const clientdata::RowStore& rows = table.rowStore();
    out.reserve(rows.memoryUsed() +
                static_cast<size_t>(table.recordCount()) * static_cast<size_t>(fields) * 4);
    for (int r = 0; r < table.recordCount(); ++r) {
        for (int f = 0; f < fields; ++f) {
            if (f > 0) out += ',';
            // Text is its stored bytes: no copy needed to quote it.
            if (text[static_cast<size_t>(f)])
                appendCsv(out, rows.isNull(r, f) ? std::string_view() : rows.getBytes(r, f));
            else
                appendCsv(out, table.cellText(r, f));
        }
        out += '\n';
    }
    return out;
}

}  // namespace dvk::cli
