#include "server/engine/ResultPacket.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <set>

#include "clientdata/packet/DataPacket.h"
#include "server/engine/ReplyError.h"
#include "text/Error.h"
#include "text/Utf.h"

namespace velquora::engine {

namespace {

using dvk::clientdata::FieldDef;
using dvk::clientdata::FieldType;
using store::ColumnKind;
using store::Value;

// Longer texts travel as memos: a string field's width is a promise of its size.
constexpr int kLongestString = 8192;

struct Seen {
    bool integer = false, wideInteger = false, real = false, text = false, time = false;
    int longestText = 0;
};

// Characters the text has once in 1253 (one byte each): a UTF-16 unit per character, two
// for one outside the basic plane. Only text that is not UTF-8 needs the real conversion.
int ansiLength(const std::string& utf8)
{
    if (!dvk::text::isValidUtf8(utf8)) return static_cast<int>(dvk::text::utf8ToAnsi(utf8).size());
    int units = 0;
    for (char ch : utf8) {
        auto c = static_cast<unsigned char>(ch);
        units += (c & 0xC0) != 0x80;
        units += c >= 0xF0;
    }
    return units;
}

Seen look(const store::QueryResult& result, std::size_t column)
{
    Seen seen;
    for (const auto& row : result.rows) {
        const Value& v = row[column];
        if (const auto* i = std::get_if<int64_t>(&v)) {
            seen.integer = true;
            seen.wideInteger |=
                *i < std::numeric_limits<int32_t>::min() || *i > std::numeric_limits<int32_t>::max();
        } else if (std::holds_alternative<double>(v)) {
            seen.real = true;
        } else if (const auto* s = std::get_if<std::string>(&v)) {
            seen.text = true;
            seen.longestText = std::max(seen.longestText, ansiLength(*s));
        } else if (std::holds_alternative<store::Timestamp>(v)) {
            seen.time = true;
        }
    }
    return seen;
}

FieldDef def(std::string name, FieldType type, int size = 0)
{
    FieldDef d;
    d.name = std::move(name);
    d.type = type;
    d.size = size;
    return d;
}

FieldType integerType(const Seen& seen)
{
    return seen.wideInteger ? FieldType::Int64 : FieldType::Int32;
}

FieldDef textField(std::string name, int declared, const Seen& seen)
{
    int size = std::max({declared, seen.longestText, 1});
    if (size > kLongestString) return def(std::move(name), FieldType::Memo);
    return def(std::move(name), FieldType::String, size);
}

// The declared kind, unless the values say otherwise (SQLite does not enforce types).
FieldDef settle(const store::Column& column, const Seen& seen, std::string name)
{
    const bool mixedWithText = seen.text || seen.time;
    switch (column.kind) {
        case ColumnKind::Int32:
        case ColumnKind::Int64:
        case ColumnKind::Boolean:
            if (seen.text || seen.time) return textField(std::move(name), 0, seen);
            if (seen.real) return def(std::move(name), FieldType::Double);
            if (column.kind == ColumnKind::Boolean) return def(std::move(name), FieldType::Boolean);
            if (column.kind == ColumnKind::Int64) return def(std::move(name), FieldType::Int64);
            return def(std::move(name), integerType(seen));
        case ColumnKind::Double:
            if (mixedWithText) return textField(std::move(name), 0, seen);
            return def(std::move(name), FieldType::Double);
        case ColumnKind::Date:
        case ColumnKind::DateTime:
            if (seen.text || seen.integer || seen.real) return textField(std::move(name), 0, seen);
            return def(std::move(name),
                       column.kind == ColumnKind::Date ? FieldType::Date : FieldType::DateTime);
        case ColumnKind::Text: return textField(std::move(name), column.size, seen);
        case ColumnKind::Unknown:
        case ColumnKind::Bytes: break;
    }
    if (mixedWithText || (!seen.integer && !seen.real)) return textField(std::move(name), 0, seen);
    if (seen.real) return def(std::move(name), FieldType::Double);
    return def(std::move(name), integerType(seen));
}

std::string upperAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Field names must differ; a repeated name gets _1, _2, ... as the platform does. So must the
// attribute names the packet gives them ("1" and "2" both become "_").
std::string uniqueName(std::string name, std::set<std::string>& taken)
{
    if (name.empty()) name = "COLUMN";
    std::string candidate = name;
    for (int n = 1; !taken.insert(upperAscii(dvk::clientdata::packet::attributeName(candidate))).second; ++n)
        candidate = name + "_" + std::to_string(n);
    return candidate;
}

std::string numberText(double value)
{
    char buffer[32];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : std::string();
}

dvk::text::DateTime toDateTime(const store::Timestamp& t)
{
    auto value =
        dvk::text::DateTime::fromParts(t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond);
    return value.value_or(dvk::text::DateTime{});
}

void writeValue(dvk::clientdata::Field& field, const Value& value)
{
    if (const auto* i = std::get_if<int64_t>(&value)) {
        if (field.type() == FieldType::String || field.type() == FieldType::Memo)
            field.setString(std::to_string(*i));
        else if (field.type() == FieldType::Boolean)
            field.setBoolean(*i != 0);
        else
            field.setInteger(*i);
    } else if (const auto* d = std::get_if<double>(&value)) {
        if (field.type() == FieldType::Double)
            field.setFloat(*d);
        else
            field.setString(numberText(*d));
    } else if (const auto* s = std::get_if<std::string>(&value)) {
        field.setString(dvk::text::utf8ToAnsi(*s));
    } else if (const auto* t = std::get_if<store::Timestamp>(&value)) {
        field.setDateTime(toDateTime(*t));
    }
}

}  // namespace

std::vector<FieldDef> resultFields(const store::QueryResult& result)
{
    std::vector<FieldDef> fields;
    std::set<std::string> taken;
    for (std::size_t c = 0; c < result.columns.size(); ++c) {
        const auto& column = result.columns[c];
        std::string name = uniqueName(dvk::text::utf8ToAnsi(column.name), taken);
        fields.push_back(settle(column, look(result, c), std::move(name)));
    }
    return fields;
}

std::string resultPacket(const store::QueryResult& result)
{
    dvk::clientdata::ClientDataSet table("Result");
    for (auto& def : resultFields(result)) table.addField(std::move(def));
    table.open();
    for (const auto& row : result.rows) {
        table.append();
        for (std::size_t c = 0; c < row.size(); ++c)
            if (!std::holds_alternative<std::monostate>(row[c]))
                writeValue(table.field(static_cast<int>(c)), row[c]);
        table.post();
    }
    try {
        return dvk::clientdata::packet::writePacket(table, dvk::clientdata::packet::PacketForm::Characters);
    } catch (const dvk::Error& e) {
        // A value no packet can carry (an infinity): the query's doing, not the server's. The
        // text names the column in 1253.
        throw ReplyError(dvk::text::ansiToUtf8(e.what()));
    }
}

}  // namespace velquora::engine
