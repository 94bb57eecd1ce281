#include "cli/RowText.h"

#include <algorithm>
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

std::string csvValue(const std::string& value)
{
    if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
    std::string quoted = "\"";
    for (const char c : value) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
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

std::string rowsAsCsv(const clientdata::ClientDataSet& table)
{
    std::string out;
    for (const auto& line : cells(table)) {
        for (size_t f = 0; f < line.size(); ++f) {
            if (f > 0) out += ',';
            out += csvValue(line[f]);
        }
        out += '\n';
    }
    return out;
}

}  // namespace dvk::cli
