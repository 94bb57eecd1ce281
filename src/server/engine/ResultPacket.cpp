#include "server/engine/ResultPacket.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <set>

#include "clientdata/FieldTraits.h"
#include "clientdata/packet/DataPacket.h"
#include "clientdata/packet/PacketBuilder.h"
#include "server/engine/ReplyError.h"
#include "text/AsciiCase.h"
#include "text/Error.h"
#include "text/Utf.h"

namespace velquora::engine {

namespace {

using dvk::clientdata::FieldDef;
using dvk::clientdata::FieldType;
using dvk::text::upperAscii;
using store::ColumnKind;

// Longer texts travel as memos: a string field's width is a promise of its size.
constexpr int kLongestString = 8192;

struct Seen {
    bool integer = false, wideInteger = false, real = false, text = false, time = false;
    bool notFinite = false;  // a real no number field can carry
    int longestText = 0;
};

// Characters the text has once in 1253 (one byte each): a UTF-16 unit per character, two
// for one outside the basic plane. Only text that is not UTF-8 needs the real conversion.
int ansiLength(std::string_view utf8)
{
    if (const std::optional<std::size_t> units = dvk::text::utf16Length(utf8))
        return static_cast<int>(*units);
    return static_cast<int>(dvk::text::utf8ToAnsi(utf8).size());
}

Seen look(const store::ResultRows& rows, std::size_t column)
{
    using Kind = store::ResultRows::Kind;
    Seen seen;
    // No text has more characters than bytes, and a declared text column keeps at least its
    // width: a text with no more bytes than that width cannot widen the field, and is not
    // counted character by character.
    const store::Column& declared = rows.columns[column];
    const std::size_t width =
        declared.kind == ColumnKind::Text && declared.size > 0 ? static_cast<std::size_t>(declared.size) : 0;
    for (std::size_t r = 0; r < rows.rowCount(); ++r) {
        switch (rows.kind(r, column)) {
            case Kind::Integer: {
                const int64_t i = rows.integer(r, column);
                seen.integer = true;
                seen.wideInteger |=
                    i < std::numeric_limits<int32_t>::min() || i > std::numeric_limits<int32_t>::max();
                break;
            }
            case Kind::Real:
                seen.real = true;
                seen.notFinite |= !std::isfinite(rows.real(r, column));
                break;
            case Kind::Text: {
                seen.text = true;
                // Nor is one with no more bytes than the longest so far has characters.
                const std::string_view text = rows.text(r, column);
                if (text.size() > std::max(width, static_cast<std::size_t>(seen.longestText)))
                    seen.longestText = std::max(seen.longestText, ansiLength(text));
                break;
            }
            case Kind::Time: seen.time = true; break;
            case Kind::Null: break;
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

void writeValue(dvk::clientdata::Field& field, const store::ResultRows& rows, std::size_t row,
                std::size_t column)
{
    using Kind = store::ResultRows::Kind;
    switch (rows.kind(row, column)) {
        case Kind::Integer: {
            const int64_t i = rows.integer(row, column);
            if (field.type() == FieldType::String || field.type() == FieldType::Memo)
                field.setString(std::to_string(i));
            else if (field.type() == FieldType::Boolean)
                field.setBoolean(i != 0);
            else
                field.setInteger(i);
            return;
        }
        case Kind::Real: {
            const double d = rows.real(row, column);
            if (field.type() == FieldType::Double)
                field.setFloat(d);
            else
                field.setString(numberText(d));
            return;
        }
        case Kind::Text: field.setString(dvk::text::utf8ToAnsi(rows.text(row, column))); return;
        case Kind::Time: field.setDateTime(toDateTime(rows.time(row, column))); return;
        case Kind::Null: return;
    }
}

// A value no packet can carry (an infinity): the query's doing, not the server's. The text
// names the column in 1253.
ReplyError cannotCarry(const dvk::Error& e)
{
    return ReplyError(Refusal::QueryRefused, dvk::text::ansiToUtf8(e.what()));
}

// The rows through a table, for the few mixes of field and value the builder does not take.
std::string packetThroughTable(const store::ResultRows& rows, std::vector<FieldDef> fields)
{
    dvk::clientdata::ClientDataSet table("Result");
    for (auto& def : fields) table.addField(std::move(def));
    table.open();
    for (std::size_t r = 0; r < rows.rowCount(); ++r) {
        table.append();
        for (std::size_t c = 0; c < rows.columns.size(); ++c)
            writeValue(table.field(static_cast<int>(c)), rows, r, c);
        table.post();
    }
    try {
        return dvk::clientdata::packet::writePacket(table, dvk::clientdata::packet::PacketForm::Characters);
    } catch (const dvk::Error& e) {
        throw cannotCarry(e);
    }
}

// Whether the builder writes a column's values as a table would: numbers into number
// fields, numbers and text into text fields. Dates and flags take the table's way.
bool builderTakes(const FieldDef& field, const Seen& seen)
{
    switch (dvk::clientdata::fieldClass(field.type)) {
        case dvk::clientdata::FieldClass::SignedInt: return !seen.real && !seen.text && !seen.time;
        case dvk::clientdata::FieldClass::Float: return !seen.text && !seen.time;
        case dvk::clientdata::FieldClass::Text:
        case dvk::clientdata::FieldClass::Memo: return !seen.time;
        default: return false;
    }
}

// Number fields get numbers; text fields get every value as the table's setString would.
void addValue(dvk::clientdata::packet::PacketBuilder& builder, const FieldDef& field,
              const store::ResultRows& rows, std::size_t row, std::size_t column)
{
    using Kind = store::ResultRows::Kind;
    const int at = static_cast<int>(column);
    const bool text = field.type == FieldType::String || field.type == FieldType::Memo;
    switch (rows.kind(row, column)) {
        case Kind::Integer:
            if (text)
                builder.text(at, std::to_string(rows.integer(row, column)));
            else
                builder.integer(at, rows.integer(row, column));
            return;
        case Kind::Real:
            if (text)
                builder.text(at, numberText(rows.real(row, column)));
            else
                builder.real(at, rows.real(row, column));
            return;
        case Kind::Text: builder.utf8Text(at, rows.text(row, column)); return;
        case Kind::Time:
        case Kind::Null: return;
    }
}

std::vector<FieldDef> fieldsOf(const store::ResultRows& rows, std::vector<Seen>& seen)
{
    std::vector<FieldDef> fields;
    std::set<std::string> taken;
    for (std::size_t c = 0; c < rows.columns.size(); ++c) {
        const auto& column = rows.columns[c];
        std::string name = uniqueName(dvk::text::utf8ToAnsi(column.name), taken);
        seen.push_back(look(rows, c));
        fields.push_back(settle(column, seen.back(), std::move(name)));
    }
    return fields;
}

// Tags and numbers per row, and the text with a little room for escapes and UTF-8.
std::size_t expectedBytes(const store::ResultRows& rows, const std::vector<FieldDef>& fields)
{
    std::size_t perRow = 8;
    for (const auto& field : fields) perRow += field.name.size() + 16;
    return rows.rowCount() * perRow + rows.textBytes() + rows.textBytes() / 8;
}

void addRow(dvk::clientdata::packet::PacketBuilder& builder, const std::vector<FieldDef>& fields,
            const store::ResultRows& rows, std::size_t row)
{
    builder.beginRow();
    for (std::size_t c = 0; c < fields.size(); ++c) addValue(builder, fields[c], rows, row, c);
    builder.endRow();
}

std::string packetThroughBuilder(const store::ResultRows& rows, const std::vector<FieldDef>& fields)
{
    dvk::clientdata::packet::PacketBuilder builder(fields, dvk::clientdata::packet::PacketForm::Characters);
    builder.reserve(expectedBytes(rows, fields));
    for (std::size_t r = 0; r < rows.rowCount(); ++r) addRow(builder, fields, rows, r);
    return builder.finish();
}

bool takesBuilder(const std::vector<FieldDef>& fields, const std::vector<Seen>& seen)
{
    for (std::size_t c = 0; c < fields.size(); ++c)
        if (!builderTakes(fields[c], seen[c])) return false;
    return true;
}

std::string packetOf(const store::ResultRows& rows, std::vector<FieldDef> fields,
                     const std::vector<Seen>& seen)
{
    if (!takesBuilder(fields, seen)) return packetThroughTable(rows, std::move(fields));

    try {
        return packetThroughBuilder(rows, fields);
    } catch (const dvk::Error& e) {
        throw cannotCarry(e);
    }
}

// The builder's packet a piece at a time. Each piece ends after a whole row, so pieces
// are about pieceBytes (more for one large row).
class PacketPieces {
public:
    PacketPieces(store::ResultRows rows, std::vector<FieldDef> fields, std::size_t pieceBytes)
        : rows_(std::move(rows)),
          fields_(fields),
          builder_(std::move(fields), dvk::clientdata::packet::PacketForm::Characters),
          pieceBytes_(pieceBytes)
    {
    }

    std::string next()
    {
        if (done_) return {};
        builder_.reserve(pieceBytes_);
        while (row_ < rows_.rowCount() && builder_.size() < pieceBytes_)
            addRow(builder_, fields_, rows_, row_++);
        if (row_ < rows_.rowCount()) return builder_.take();
        done_ = true;
        return builder_.finish();
    }

private:
    store::ResultRows rows_;
    std::vector<FieldDef> fields_;
    dvk::clientdata::packet::PacketBuilder builder_;
    std::size_t pieceBytes_;
    std::size_t row_ = 0;
    bool done_ = false;
};

bool anyNotFinite(const std::vector<Seen>& seen)
{
    return std::any_of(seen.begin(), seen.end(), [](const Seen& s) { return s.notFinite; });
}

}  // namespace

std::vector<FieldDef> resultFields(const store::ResultRows& rows)
{
    std::vector<Seen> seen;
    return fieldsOf(rows, seen);
}

std::vector<FieldDef> resultFields(const store::QueryResult& result)
{
    return resultFields(store::ResultRows::from(result));
}

std::string resultPacket(const store::ResultRows& rows)
{
    std::vector<Seen> seen;
    std::vector<FieldDef> fields = fieldsOf(rows, seen);
    return packetOf(rows, std::move(fields), seen);
}

PiecewiseReply resultPieces(store::ResultRows rows, std::size_t pieceBytes)
{
    std::vector<Seen> seen;
    std::vector<FieldDef> fields = fieldsOf(rows, seen);
    // A value no packet can carry must be refused before the first piece leaves: the
    // whole-packet way raises the refusal.
    if (expectedBytes(rows, fields) <= pieceBytes || !takesBuilder(fields, seen) || anyNotFinite(seen))
        return PiecewiseReply{packetOf(rows, std::move(fields), seen), {}};
    try {
        auto pieces = std::make_shared<PacketPieces>(std::move(rows), std::move(fields), pieceBytes);
        PiecewiseReply reply;
        reply.first = pieces->next();
        reply.next = [pieces] { return pieces->next(); };
        return reply;
    } catch (const dvk::Error& e) {
        throw cannotCarry(e);
    }
}

}  // namespace velquora::engine
