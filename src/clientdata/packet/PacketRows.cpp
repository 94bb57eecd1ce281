/*
 * Turns ROW elements into rows of a RowStore, checking values against the type of their column. A
 * RowReader is built from complete metadata; read may then be called once per parsed piece, and
 * finish comes last, because checking the change log takes the total row count. Within a row,
 * readRow matches attributes to columns and store writes the values, decoding text directly and
 * leaving other types to storeTyped. rowNumber_ runs on across calls to read, so messages and the
 * change log refer to a ROW by its place in the whole packet.
 */
#include "clientdata/packet/PacketRows.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <numeric>

#include "clientdata/FieldTraits.h"
#include "clientdata/packet/DataPacket.h"
#include "clientdata/packet/PacketTypes.h"
#include "clientdata/packet/PacketValues.h"

namespace dvk::clientdata::packet {

namespace {

// RowState bits of rows that are not shown: the original of a modified row, a deleted row.
constexpr uint64_t kHiddenStates = 1 | 2;
const std::string kRow = "ROW";

// Names are short: a plain loop beats a call into the C library for each attribute.
bool sameName(const char* name, const std::string& key)
{
    // A shorter name stops the loop at its terminating zero, which equals no character of the key
    // as long as the key holds no zero byte. The test after the loop rejects a longer name.
    for (char k : key) {
        if (*name++ != k) {
            return false;
        }
    }
    return *name == 0;
}

bool isBlank(const char* text)
{
    for (; *text != 0; ++text) {
        if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n') {
            return false;
        }
    }
    return true;
}

}  // namespace

// byKey_ and classes_ use the same column indexes as metadata.columns. seenInRow_ starts at 0,
// which matches no row because rowNumber_ is raised before it is compared.
RowReader::RowReader(const PacketMetadata& metadata, const TextDecoder& decoder, RowStore& rows)
    : metadata_(metadata), decoder_(decoder), rows_(rows), seenInRow_(metadata.columns.size(), 0)
{
    for (size_t i = 0; i < metadata.columns.size(); ++i) {
        byKey_.emplace(metadata.columns[i].key, static_cast<int>(i));
        classes_.push_back(fieldClass(metadata.columns[i].def.type));
    }
}

// `parent` may be the ROWDATA element or a document parsed from a fragment, as both have the ROWs
// as direct children. A null node has no children, so a packet without ROWDATA gives no rows.
void RowReader::read(const pugi::xml_node& parent)
{
    for (pugi::xml_node node = parent.first_child(); node; node = node.next_sibling()) {
        switch (node.type()) {
            case pugi::node_element:
                if (!sameName(node.name(), kRow)) {
                    packetError(std::string("ROWDATA holds a <") + node.name() + "> element after row " +
                                std::to_string(rowNumber_));
                }
                readRow(node);
                break;
            case pugi::node_pcdata:
            case pugi::node_cdata:
                if (!isBlank(node.value())) {
                    packetError("ROWDATA holds text after row " + std::to_string(rowNumber_));
                }
                break;
            default: break;  // comments, processing instructions
        }
    }
}

// Returns -1 when no column has this key. With columns A, B, C and a row holding only A and C, A
// matches at 0; C is then compared with B, fails, and is found as 2 through the map.
int RowReader::columnFor(const char* name, int expected) const
{
    // Writers put the attributes in column order: try the next column before the map.
    if (expected < static_cast<int>(metadata_.columns.size()) &&
        sameName(name, metadata_.columns[static_cast<size_t>(expected)].key)) {
        return expected;
    }
    auto it = byKey_.find(name);
    return it == byKey_.end() ? -1 : it->second;
}

void RowReader::readRow(const pugi::xml_node& node)
{
    // Hidden rows count too, since CHANGE_LOG numbers the ROW elements as they stand in the
    // packet, not the rows that are kept.
    ++rowNumber_;
    if (node.first_child()) {
        packetError("row " + std::to_string(rowNumber_) + " holds elements; nested rows are not supported");
    }
    // Appended before RowState is known, as that attribute may come anywhere in the element; a
    // hidden row is taken out again at the end.
    const int row = rows_.appendRow();
    uint64_t rowState = 0;
    int expected = 0;
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        const char* name = a.name();
        int column = columnFor(name, expected);
        // Columns are looked up first, so a column whose key is RowState would receive the
        // attribute as a value.
        if (column < 0) {
            if (std::strcmp(name, "RowState") == 0) {
                std::optional<uint64_t> state = parseUnsigned(a.value());
                if (!state) {
                    packetError("row " + std::to_string(rowNumber_) + ": RowState '" + a.value() +
                                "' is not a number");
                }
                rowState = *state;
                continue;
            }
            packetError("row " + std::to_string(rowNumber_) + ": attribute '" + shown(name) +
                        "' names no column");
        }
        // pugixml does not reject repeated attributes, so it is done here. Each entry holds the
        // last row that set the column, which saves clearing the vector for every row.
        if (seenInRow_[static_cast<size_t>(column)] == rowNumber_) {
            packetError("row " + std::to_string(rowNumber_) + ": column '" +
                        metadata_.columns[static_cast<size_t>(column)].def.name + "' has two values");
        }
        seenInRow_[static_cast<size_t>(column)] = rowNumber_;
        store(row, column, a.value());
        expected = column + 1;
    }
    // RowState 5 has bit 1 set and the row is dropped; 4 has neither hidden bit and the row stays.
    if ((rowState & kHiddenStates) != 0) {
        rows_.eraseRow(row);
    } else if (!metadata_.changeLog.empty()) {
        // Entry i is the ROW number of kept row i, so this must grow only when a row is kept.
        // finish uses it to sort, and only when there is a change log.
        sourceRow_.push_back(rowNumber_);
    }
}

// Text and Memo skip the empty check below, so an empty attribute is still written for them.
void RowReader::store(int row, int column, std::string_view raw)
{
    const FieldClass kind = classes_[static_cast<size_t>(column)];
    if (kind == FieldClass::Text || kind == FieldClass::Memo) {
        rows_.setBytesWith(row, column, [&](std::string& out) { decode(column, raw, out); });
        return;
    }
    if (raw.empty()) {
        // An empty number or date is null; empty base64 is a blob of no bytes.
        if (kind == FieldClass::Binary) {
            rows_.setBytes(row, column, {});
        }
        return;
    }
    if (storeTyped(row, column, raw)) {
        return;
    }
    // Values of other types are ASCII; references there are legal but unusual, so they are
    // looked for only when the value as it stands does not fit.
    if (raw.find('&') != std::string_view::npos) {
        std::string value;
        decode(column, raw, value);
        // For an integer column, "&#49;2" fails as it stands, decodes to "12", and is stored on
        // this second try.
        if (storeTyped(row, column, value)) {
            return;
        }
    }
    valueError(column, raw, whyInvalid(column));
}

void RowReader::decode(int column, std::string_view raw, std::string& out) const
{
    try {
        decoder_.decode(raw, out);
    } catch (const BadText& e) {
        valueError(column, raw, e.what());
    }
}

// Returns false with nothing written when the value does not fit, leaving the error to store,
// which may first try again with references resolved.
bool RowReader::storeTyped(int row, int column, std::string_view value)
{
    const FieldDef& def = metadata_.columns[static_cast<size_t>(column)].def;
    switch (classes_[static_cast<size_t>(column)]) {
        case FieldClass::SignedInt: {
            std::optional<int64_t> v = parseSigned(value);
            IntegerRange range = integerRange(def.type);
            // parseSigned only ensures that the number fits 64 bits; the narrower integer types
            // get their limits here.
            if (!v || *v < range.min || *v > range.max) {
                return false;
            }
            rows_.setInt(row, column, *v);
            return true;
        }
        case FieldClass::UnsignedInt: {
            std::optional<uint64_t> v = parseUnsigned(value);
            // Whatever parseUnsigned returns fits a UInt64, so only the narrower types need the
            // range check.
            if (!v ||
                (def.type != FieldType::UInt64 && *v > static_cast<uint64_t>(integerRange(def.type).max))) {
                return false;
            }
            rows_.setUInt(row, column, *v);
            return true;
        }
        case FieldClass::Float: {
            std::optional<double> v = parseDouble(value);
            // The value is written as a double, which would take 1e39 without complaint, although
            // a Single ends near 3.4e38.
            if (!v || (def.type == FieldType::Single && (*v > FLT_MAX || *v < -FLT_MAX))) {
                return false;
            }
            rows_.setDouble(row, column, *v);
            return true;
        }
        case FieldClass::Decimal:
            if (!isDecimalText(value)) {
                return false;
            }
            // Kept as the text itself, so no digits are lost to binary rounding.
            rows_.setBytes(row, column, value);
            return true;
        case FieldClass::Boolean: {
            std::optional<bool> v = parseBoolean(value);
            if (!v) {
                return false;
            }
            rows_.setBool(row, column, *v);
            return true;
        }
        case FieldClass::DateTime: {
            // Types of this class other than Date and Time are read as a full date and time.
            std::optional<text::DateTime> v = def.type == FieldType::Date   ? parseDate(value)
                                              : def.type == FieldType::Time ? parseTime(value)
                                                                            : parseDateTime(value);
            if (!v) {
                return false;
            }
            rows_.setDateTime(row, column, *v);
            return true;
        }
        case FieldClass::Binary: {
            std::optional<std::string> bytes = decodeBase64(value);
            if (!bytes) {
                return false;
            }
            rows_.setBytes(row, column, *bytes);
            return true;
        }
        // store deals with these two before calling here, so they only complete the switch.
        case FieldClass::Text:
        case FieldClass::Memo: break;
    }
    return false;
}

// Each text completes the sentence valueError begins with "is", as in: row 3, column 'Price':
// 'abc' is not a decimal number.
std::string RowReader::whyInvalid(int column) const
{
    switch (classes_[static_cast<size_t>(column)]) {
        case FieldClass::Decimal: return "not a decimal number";
        case FieldClass::Boolean: return "not TRUE or FALSE";
        case FieldClass::Binary: return "not base64";
        default:
            return "not a valid " + packetTypeName(metadata_.columns[static_cast<size_t>(column)].def.type) +
                   " value";
    }
}

std::string RowReader::shown(std::string_view raw) const
{
    // The offending text as the user reads text: ANSI, cut to a readable length, and as it
    // stands when it does not even decode.
    std::string text;
    // The cut is made in bytes before decoding, so it can split a character or a reference. If
    // decoding fails for that reason, the raw bytes are shown, and the message still gets out.
    try {
        text = decoder_.decode(raw.substr(0, 60));
    } catch (const BadText&) {
        text = std::string(raw.substr(0, 60));
    }
    return raw.size() > 60 ? text + "..." : text;
}

void RowReader::valueError(int column, std::string_view raw, const std::string& why) const
{
    packetError("row " + std::to_string(rowNumber_) + ", column '" +
                metadata_.columns[static_cast<size_t>(column)].def.name + "': '" + shown(raw) + "' is " +
                why);
}

// Moves each new version of a row to where its original stood. Take ROWs 1, 2, 3 with the log "3 1
// 8", ROW 1 being hidden: place[3] becomes 1, the kept rows are ROWs 2 and 3 with places 2 and 1,
// and order becomes {1, 0}, so ROW 3 comes before ROW 2.
void RowReader::finish()
{
    const std::vector<uint32_t>& log = metadata_.changeLog;
    if (log.empty()) {
        return;
    }
    // Each ROW's place: its own, or the place of the row it is a new version of.
    std::vector<uint32_t> place(rowNumber_ + 1);
    // ROW numbers start at 1, hence the extra element; index 0 stands for no row.
    std::iota(place.begin(), place.end(), 0u);
    for (size_t i = 0; i + 2 < log.size(); i += 3) {
        uint32_t entry = log[i];
        uint32_t original = log[i + 1];
        // An original of 0 means there is no earlier version and is allowed, but an entry must
        // name a row. This has to precede the indexing of `place` below.
        if (entry == 0 || entry > rowNumber_ || original > rowNumber_) {
            packetError("CHANGE_LOG names row " +
                        std::to_string(entry == 0 || entry > rowNumber_ ? entry : original) + " of " +
                        std::to_string(rowNumber_));
        }
        if (original != 0) {
            // Copies the original's place, not its number, so chains work: after "3 1" and then "5
            // 3", ROW 5 also has place 1. This relies on the earlier version being listed first.
            place[entry] = place[original];
        }
    }
    std::vector<int> order(sourceRow_.size());
    std::iota(order.begin(), order.end(), 0);
    // order[i] is the current index of the row that belongs at i. The sort is stable, so rows
    // sharing a place stay in packet order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return place[sourceRow_[static_cast<size_t>(a)]] < place[sourceRow_[static_cast<size_t>(b)]];
    });
    // A sorted permutation changes nothing, so the store is left alone.
    if (!std::is_sorted(order.begin(), order.end())) {
        rows_.reorder(order);
    }
}

}  // namespace dvk::clientdata::packet
