/*
 * Turns rows into the XML text of a data packet, either from an open dataset in one call
 * (writePacket) or from values a caller pushes in (PacketBuilder). Both start with appendHead,
 * which writes the metadata and hands back one ready-made attribute opening per column. A row is
 * then a run of such openings, each followed by an escaped value and a closing quote, and kTail
 * ends the packet. A null has no attribute at all. With the builder, values go between beginRow
 * and endRow, take may drain the text in between, and finish comes last.
 */
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "clientdata/ClientDataSet.h"
#include "clientdata/FieldTraits.h"
#include "clientdata/packet/DataPacket.h"
#include "clientdata/packet/PacketBuilder.h"
#include "clientdata/packet/PacketText.h"
#include "clientdata/packet/PacketTypes.h"
#include "clientdata/packet/PacketValues.h"
#include "text/Error.h"
#include "text/Utf.h"

namespace dvk::clientdata::packet {

namespace {

[[noreturn]] void cannotWrite(const std::string& what)
{
    throw Error(ErrorKind::Packet, "Cannot write data packet: " + what);
}

template <typename T>
void appendNumber(std::string& out, T value)
{
    // The longest 64-bit integers, such as -9223372036854775808, take 20 characters, so the
    // conversion always fits and ec needs no check.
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
    // A WideString of size 20 is declared as WIDTH="40"; an ordinary string of size 20 stays at
    // 20.
    return def.type == FieldType::WideString ? def.size * 2 : def.size;
}

void appendField(std::string& out, const FieldDef& def, const std::string& key, Charset charset)
{
    out += "<FIELD";
    // The real name is written only when attributeName had to change it; otherwise attrname alone
    // carries it.
    if (key != def.name) {
        appendAttribute(out, "fieldname", def.name, charset);
    }
    appendAttribute(out, "attrname", key, charset);
    PacketType type = packetType(def.type);
    out.append(" fieldtype=\"").append(type.fieldType).append("\"");
    // An AutoInc column is declared read-only even when its definition does not say so.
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
    // Size 0 means no declared width, so the attribute is left out rather than written as zero.
    if (def.size > 0) {
        out += " WIDTH=\"";
        appendNumber(out, packetWidth(def));
        out += '"';
    }
    // A label needs a child element, so the tag closes itself only when there is none.
    if (def.displayLabel.empty()) {
        out += "/>";
        return;
    }
    out += "><PARAM Name=\"DisplayLabel\"";
    appendAttribute(out, "Value", def.displayLabel, charset);
    out += "/></FIELD>";
}

void appendParams(std::string& out, const ClientDataSet::Permissions& permissions)
{
    out += "<PARAMS";
    // Only refusals are written: with all three permissions granted the result is a bare
    // <PARAMS/>.
    if (!permissions.edit) {
        out += " DISABLE_EDITS=\"TRUE\"";
    }
    if (!permissions.insert) {
        out += " DISABLE_INSERTS=\"TRUE\"";
    }
    if (!permissions.remove) {
        out += " DISABLE_DELETES=\"TRUE\"";
    }
    out += "/>";
}

Charset charsetOf(PacketForm form)
{
    // Any form but Ansi gets UTF-8 text, while appendHead names an encoding in the declaration for
    // PacketForm::Utf8 alone.
    return form == PacketForm::Ansi ? Charset::Ansi : Charset::Utf8;
}

// Everything up to the first row; returns per column ` KEY="`, escaped once, so that each
// row only appends values.
std::vector<std::string> appendHead(std::string& out, const std::vector<FieldDef>& defs,
                                    const ClientDataSet::Permissions& permissions, PacketForm form)
{
    const Charset charset = charsetOf(form);
    std::vector<std::string> prefixes;
    std::unordered_set<std::string> keys;
    out += form == PacketForm::Utf8 ? R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>  )"
                                    : R"(<?xml version="1.0" standalone="yes"?>  )";
    out += R"(<DATAPACKET Version="2.0"><METADATA><FIELDS>)";
    for (size_t c = 0; c < defs.size(); ++c) {
        const FieldDef& def = defs[c];
        std::string key = attributeName(def.name);
        if (key.empty()) {
            cannotWrite("field " + std::to_string(c + 1) + " has no name");
        }
        // Column names end up as attributes of one ROW tag, and XML forbids the same attribute
        // twice in a tag. Distinct field names can still clash here once attributeName has mapped
        // them to the same key.
        if (!keys.insert(key).second) {
            cannotWrite("fields '" + def.name + "' and another both need the attribute name '" + key + "'");
        }
        appendField(out, def, key, charset);
        std::string prefix = " ";
        appendEscaped(prefix, key, charset);
        prefixes.push_back(prefix + "=\"");
    }
    out += "</FIELDS>";
    appendParams(out, permissions);
    out += "</METADATA><ROWDATA>";
    return prefixes;
}

constexpr std::string_view kTail = "</ROWDATA></DATAPACKET>";

// The row is counted from zero and shown from one, so row 0 is reported as "row 1".
[[noreturn]] void notFinite(int row, const FieldDef& def, double value)
{
    cannotWrite("row " + std::to_string(row + 1) + ", field '" + def.name + "' holds " +
                (std::isnan(value) ? "NaN" : "an infinity"));
}

// Appends the bare value: the caller has already written the column's prefix and adds the closing
// quote afterwards. The cell must not be null, which writePacket checks first. A failure throws
// and abandons the packet, so a half-written attribute never reaches the caller.
void appendValue(std::string& out, const RowStore& rows, int row, int column, const FieldDef& def,
                 Charset charset)
{
    switch (fieldClass(def.type)) {
        case FieldClass::SignedInt: appendNumber(out, rows.getInt(row, column)); return;
        case FieldClass::UnsignedInt: appendNumber(out, rows.getUInt(row, column)); return;
        case FieldClass::Float: {
            double value = rows.getDouble(row, column);
            if (!std::isfinite(value)) {
                notFinite(row, def, value);
            }
            appendDouble(out, value);
            return;
        }
        // Decimals go out exactly as stored, with no escaping, so the store must hold them as
        // plain number text.
        case FieldClass::Decimal: out.append(rows.getBytes(row, column)); return;
        case FieldClass::Boolean: out += rows.getBool(row, column) ? "TRUE" : "FALSE"; return;
        case FieldClass::DateTime: {
            text::DateTime value = rows.getDateTime(row, column);
            // Times have no failing case; the two date forms report false for a year that the
            // packet cannot express.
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
    const Charset charset = charsetOf(form);
    const RowStore& rows = table.rowStore();
    const int fieldCount = table.fieldCount();

    // appendHead wants the definitions as one vector, in column order, so that prefixes[c] belongs
    // to column c.
    std::vector<FieldDef> defs;
    defs.reserve(static_cast<size_t>(fieldCount));
    for (int c = 0; c < fieldCount; ++c) {
        defs.push_back(table.field(c).def());
    }
    std::string out;
    const std::vector<std::string> prefixes =
        appendHead(out, defs, {table.canEdit(), table.canInsert(), table.canDelete()}, form);

    // A guess at the size so the text grows in few steps: a tag and the numbers per row,
    // plus the stored text (which escaping and UTF-8 make somewhat longer).
    size_t perRow = 8;
    // The 12 allows for a short value and its closing quote. With the prefixes ` ID="` (5) and `
    // NAME="` (7), a row is reckoned at 8 + 17 + 19 = 44 bytes. A wrong guess costs a reallocation
    // or some spare room, never correctness.
    for (int c = 0; c < fieldCount; ++c) {
        perRow += prefixes[static_cast<size_t>(c)].size() + 12;
    }
    out.reserve(out.size() + static_cast<size_t>(rows.rowCount()) * perRow + rows.memoryUsed() / 2);

    for (int r = 0; r < rows.rowCount(); ++r) {
        out += "<ROW";
        for (int c = 0; c < fieldCount; ++c) {
            // Leaving the attribute out is what tells a null from an empty string, which is
            // written as KEY="".
            if (rows.isNull(r, c)) {
                continue;
            }
            out += prefixes[static_cast<size_t>(c)];
            appendValue(out, rows, r, c, table.field(c).def(), charset);
            out += '"';
        }
        out += "/>";
    }
    out += kTail;
    return out;
}

// The head goes into out_ at once, so the first piece taken begins with it, and unnamed or
// clashing fields throw from here. It is built from fields_ because the parameter has been moved
// from by then.
PacketBuilder::PacketBuilder(std::vector<FieldDef> fields, PacketForm form)
    : fields_(std::move(fields)), form_(form)
{
    prefixes_ = appendHead(out_, fields_, {}, form_);
}

// Makes room for rowBytes more bytes of rows on top of what is already there, and for the tail, so
// that finish need not grow the text.
void PacketBuilder::reserve(std::size_t rowBytes)
{
    out_.reserve(out_.size() + rowBytes + kTail.size());
}

void PacketBuilder::beginRow()
{
    out_ += "<ROW";
}

// Leaves the attribute's quote open, so whoever calls it must append the value and the closing
// quote. The column is not range-checked.
void PacketBuilder::open(int column)
{
    out_ += prefixes_[static_cast<size_t>(column)];
}

void PacketBuilder::integer(int column, int64_t value)
{
    // Whole numbers for a Float column take the route of real, so that such a column has one way
    // of being written.
    if (fieldClass(fields_[static_cast<size_t>(column)].type) == FieldClass::Float) {
        real(column, static_cast<double>(value));
        return;
    }
    open(column);
    appendNumber(out_, value);
    out_ += '"';
}

void PacketBuilder::real(int column, double value)
{
    // Checked before open, so a refused value leaves no dangling attribute in out_. rows_ counts
    // the rows already ended, which makes it the zero-based index of the current one.
    if (!std::isfinite(value)) {
        notFinite(rows_, fields_[static_cast<size_t>(column)], value);
    }
    open(column);
    appendDouble(out_, value);
    out_ += '"';
}

void PacketBuilder::text(int column, std::string_view ansi)
{
    const FieldDef& def = fields_[static_cast<size_t>(column)];
    // Only Text columns with a size are cut; memos and columns of size 0 keep their full length.
    // For size 5, "ABCDEFG" is written as "ABCDE". The cut comes before escaping, so it cannot
    // fall inside an entity.
    if (fieldClass(def.type) == FieldClass::Text && def.size > 0 &&
        ansi.size() > static_cast<size_t>(def.size)) {
        ansi = ansi.substr(0, static_cast<size_t>(def.size));
    }
    open(column);
    appendEscaped(out_, ansi, charsetOf(form_));
    out_ += '"';
}

// Tries to escape the text straight into out_ and learns its length on the way, which saves a
// conversion when the text fits. If it is too long for the column or no length comes back, the
// attempt is undone and the text goes through the code page and text().
void PacketBuilder::utf8Text(int column, std::string_view utf8)
{
    const FieldDef& def = fields_[static_cast<size_t>(column)];
    const bool limited = fieldClass(def.type) == FieldClass::Text && def.size > 0;
    // Taken before open because text() opens the attribute again; a mark set after it would leave
    // the prefix in twice.
    const std::size_t mark = out_.size();
    open(column);
    const std::optional<std::size_t> length = appendEscapedUtf8(out_, utf8, charsetOf(form_));
    if (length && (!limited || *length <= static_cast<size_t>(def.size))) {
        out_ += '"';
        return;
    }
    // Text to cut, or not plain UTF-8: the long way.
    out_.resize(mark);
    text(column, text::utf8ToAnsi(utf8));
}

void PacketBuilder::endRow()
{
    out_ += "/>";
    ++rows_;
}

// Hands over the text made so far and leaves out_ empty and usable, so building simply goes on.
// The pieces joined in order, with the result of finish last, are the packet. Room from reserve
// leaves with the piece.
std::string PacketBuilder::take()
{
    std::string piece;
    piece.swap(out_);
    return piece;
}

// Returns just what was added since the last take, plus the tail. out_ is moved from, so the
// builder is finished after this.
std::string PacketBuilder::finish()
{
    out_ += kTail;
    return std::move(out_);
}

}  // namespace dvk::clientdata::packet
