#include <charconv>
#include <cmath>
#include <string>
#include <unordered_set>
#include <vector>

#include "clientdata/ClientDataSet.h"
#include "clientdata/FieldTraits.h"
#include "clientdata/packet/DataPacket.h"
#include "clientdata/packet/PacketText.h"
#include "clientdata/packet/PacketTypes.h"
#include "clientdata/packet/PacketValues.h"
#include "text/Error.h"

namespace dvk::clientdata::packet {

namespace {

[[noreturn]] void cannotWrite(const std::string& what)
{
    throw Error(ErrorKind::Packet, "Cannot write data packet: " + what);
}

template <typename T>
void appendNumber(std::string& out, T value)
{
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, end);
}

void appendAttribute(std::string& out, const char* name, std::string_view value, Charset charset)
{
    out.append(" ").append(name).append("=\"");
    appendEscaped(out, value, charset);
    out += '"';
}

// How the WIDTH attribute counts: bytes for strings (two per wide character), digits for BCD.
int packetWidth(const FieldDef& def)
{
    return def.type == FieldType::WideString ? def.size * 2 : def.size;
}

void appendField(std::string& out, const FieldDef& def, const std::string& key, Charset charset)
{
    out += "<FIELD";
    if (key != def.name) {
        appendAttribute(out, "fieldname", def.name, charset);
    }
    appendAttribute(out, "attrname", key, charset);
    PacketType type = packetType(def.type);
    out.append(" fieldtype=\"").append(type.fieldType).append("\"");
    if (def.readOnly || def.type == FieldType::AutoInc) {
        out += " readonly=\"true\"";
    }
    if (def.required) {
        out += " required=\"true\"";
    }
    if (def.hidden) {
        out += " hidden=\"true\"";
    }
    if (!type.subType.empty()) {
        out.append(" SUBTYPE=\"").append(type.subType).append("\"");
    }
    if (fieldClass(def.type) == FieldClass::Decimal) {
        out += " DECIMALS=\"";
        appendNumber(out, def.decimals);
        out += '"';
    }
    if (def.size > 0) {
        out += " WIDTH=\"";
        appendNumber(out, packetWidth(def));
        out += '"';
    }
    if (def.displayLabel.empty()) {
        out += "/>";
        return;
    }
    out += "><PARAM Name=\"DisplayLabel\"";
    appendAttribute(out, "Value", def.displayLabel, charset);
    out += "/></FIELD>";
}

void appendParams(std::string& out, const ClientDataSet& table)
{
    out += "<PARAMS";
    if (!table.canEdit()) {
        out += " DISABLE_EDITS=\"TRUE\"";
    }
    if (!table.canInsert()) {
        out += " DISABLE_INSERTS=\"TRUE\"";
    }
    if (!table.canDelete()) {
        out += " DISABLE_DELETES=\"TRUE\"";
    }
    out += "/>";
}

void appendValue(std::string& out, const RowStore& rows, int row, int column, const FieldDef& def,
                 Charset charset)
{
    switch (fieldClass(def.type)) {
        case FieldClass::SignedInt: appendNumber(out, rows.getInt(row, column)); return;
        case FieldClass::UnsignedInt: appendNumber(out, rows.getUInt(row, column)); return;
        case FieldClass::Float: {
            double value = rows.getDouble(row, column);
            if (!std::isfinite(value)) {
                cannotWrite("row " + std::to_string(row + 1) + ", field '" + def.name + "' holds " +
                            (std::isnan(value) ? "NaN" : "an infinity"));
            }
            appendDouble(out, value);
            return;
        }
        case FieldClass::Decimal: out.append(rows.getBytes(row, column)); return;
        case FieldClass::Boolean: out += rows.getBool(row, column) ? "TRUE" : "FALSE"; return;
        case FieldClass::DateTime: {
            text::DateTime value = rows.getDateTime(row, column);
            bool written = true;
            if (def.type == FieldType::Time) {
                appendTime(out, value);
            } else if (def.type == FieldType::Date) {
                written = appendDate(out, value);
            } else {
                written = appendDateTime(out, value);
            }
            if (!written) {
                cannotWrite("row " + std::to_string(row + 1) + ", field '" + def.name +
                            "' holds a date outside the years 1 to 9999");
            }
            return;
        }
        case FieldClass::Text:
        case FieldClass::Memo: appendEscaped(out, rows.getBytes(row, column), charset); return;
        case FieldClass::Binary: appendBase64(out, rows.getBytes(row, column)); return;
    }
}

}  // namespace

std::string writePacket(const ClientDataSet& table, PacketForm form)
{
    if (!table.active()) {
        throw Error(ErrorKind::Platform,
                    table.name() + ": Cannot perform this operation on a closed dataset");
    }
    const Charset charset = form == PacketForm::Ansi ? Charset::Ansi : Charset::Utf8;
    const RowStore& rows = table.rowStore();
    const int fieldCount = table.fieldCount();

    // Per column: ` KEY="`, escaped once, so each row only appends values.
    std::vector<std::string> prefixes;
    std::unordered_set<std::string> keys;
    std::string out = form == PacketForm::Utf8
                          ? R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>  )"
                          : R"(<?xml version="1.0" standalone="yes"?>  )";
    out += R"(<DATAPACKET Version="2.0"><METADATA><FIELDS>)";
    for (int c = 0; c < fieldCount; ++c) {
        const FieldDef& def = table.field(c).def();
        std::string key = attributeName(def.name);
        if (key.empty()) {
            cannotWrite("field " + std::to_string(c + 1) + " has no name");
        }
        if (!keys.insert(key).second) {
            cannotWrite("fields '" + def.name + "' and another both need the attribute name '" + key + "'");
        }
        appendField(out, def, key, charset);
        std::string prefix = " ";
        appendEscaped(prefix, key, charset);
        prefixes.push_back(prefix + "=\"");
    }
    out += "</FIELDS>";
    appendParams(out, table);
    out += "</METADATA><ROWDATA>";

    // A guess at the size so the text grows in few steps: a tag and the numbers per row,
    // plus the stored text (which escaping and UTF-8 make somewhat longer).
    size_t perRow = 8;
    for (int c = 0; c < fieldCount; ++c) {
        perRow += prefixes[static_cast<size_t>(c)].size() + 12;
    }
    out.reserve(out.size() + static_cast<size_t>(rows.rowCount()) * perRow + rows.memoryUsed() / 2);

    for (int r = 0; r < rows.rowCount(); ++r) {
        out += "<ROW";
        for (int c = 0; c < fieldCount; ++c) {
            if (rows.isNull(r, c)) {
                continue;
            }
            out += prefixes[static_cast<size_t>(c)];
            appendValue(out, rows, r, c, table.field(c).def(), charset);
            out += '"';
        }
        out += "/>";
    }
    out += "</ROWDATA></DATAPACKET>";
    return out;
}

}  // namespace dvk::clientdata::packet
