/*
 * Turns METADATA into column definitions, row attribute keys, permissions and the change log, and
 * throws through packetError at the first thing it cannot accept. readMetadata checks the shape of
 * the document, then has readColumn read each FIELD in order, and takes PARAMS last. Names and
 * labels go through the decoder, while each column also keeps its attrname as packet bytes,
 * because rows are matched against those. Params can only take permissions away, so their order
 * does not matter.
 */
#include "clientdata/packet/PacketMetadata.h"

#include <cstring>
#include <iterator>
#include <unordered_set>

#include "clientdata/FieldTraits.h"
#include "clientdata/packet/PacketTypes.h"
#include "clientdata/packet/PacketValues.h"
#include "text/AsciiCase.h"
#include "text/Error.h"

namespace dvk::clientdata::packet {

namespace {

// Flags are "true" as written, but any spelling but false, 0 or empty counts as set.
bool isSet(std::string_view value)
{
    // pugixml gives an empty string for a missing attribute, so an absent flag counts as not set.
    return !(value.empty() || value == "0" || text::equalsIgnoringCase(value, "false"));
}

// An attribute in either spelling: the engine writes WIDTH, another writer width.
pugi::xml_attribute attributeEitherCase(const pugi::xml_node& node, const char* upper, const char* lower)
{
    // The upper-case spelling wins when both are present. When neither is, the result is an empty
    // handle that tests false.
    pugi::xml_attribute a = node.attribute(upper);
    return a ? a : node.attribute(lower);
}

// Turns BadText into a packet error that begins with `where`, so the message tells which attribute
// holds the bad text.
std::string decoded(const TextDecoder& decoder, const char* raw, const std::string& where)
{
    try {
        return decoder.decode(raw);
    } catch (const BadText& e) {
        packetError(where + ": " + e.what());
    }
}

// A missing attribute means 0. The upper limit of 1,000,000,000 also keeps the cast to int from
// overflowing.
int nonNegative(const pugi::xml_attribute& a, const std::string& column)
{
    if (!a) {
        return 0;
    }
    std::optional<int64_t> value = parseSigned(a.value());
    if (!value || *value < 0 || *value > 1'000'000'000) {
        packetError("column '" + column + "': " + a.name() + " '" + a.value() + "' is not a size");
    }
    return static_cast<int>(*value);
}

// `position` counts from 1 and identifies the FIELD in messages until its name is known; later
// messages use def.name.
PacketColumn readColumn(const pugi::xml_node& field, int position, const TextDecoder& decoder)
{
    const std::string where = "FIELD " + std::to_string(position);
    pugi::xml_attribute attrName = field.attribute("attrname");
    if (!attrName) {
        if (field.attribute("tagname")) {
            packetError(where +
                        " keeps its values in elements (tagname), which this reader does not support");
        }
        packetError(where + " has no attrname");
    }
    PacketColumn column;
    const std::string attrText = decoded(decoder, attrName.value(), where + " attrname");
    pugi::xml_attribute fieldName = field.attribute("fieldname");
    FieldDef& def = column.def;
    // attrname is required because rows are keyed by it; it serves as the column name only when
    // fieldname is absent. A fieldname that is present but empty is refused, not replaced.
    def.name = fieldName ? decoded(decoder, fieldName.value(), where + " fieldname") : attrText;
    if (def.name.empty() || attrText.empty()) {
        packetError(where + " has an empty name");
    }
    // References in a name are rare; only then does the key differ from the raw text.
    column.key = std::strchr(attrName.value(), '&') == nullptr ? std::string(attrName.value())
                                                               : decoder.encodeName(attrText);

    std::string_view fieldType = field.attribute("fieldtype").value();
    std::string_view subType = attributeEitherCase(field, "SUBTYPE", "subtype").value();
    if (fieldType.empty()) {
        packetError("column '" + def.name + "' has no fieldtype");
    }
    // Tested before the type lookup so that a nested table gets its own message instead of
    // "unknown type".
    if (text::equalsIgnoringCase(fieldType, "nested")) {
        packetError("column '" + def.name + "' is a nested table, which this reader does not support");
    }
    std::optional<FieldType> type = fieldTypeFromPacket(fieldType, subType);
    if (!type) {
        std::string name(fieldType);
        if (!subType.empty()) {
            name.append(":").append(subType);
        }
        packetError("column '" + def.name + "' has unknown type '" + name + "'");
    }
    def.type = *type;
    int width = nonNegative(attributeEitherCase(field, "WIDTH", "width"), def.name);
    // WIDTH 40 gives a WideString size 20 and any other type size 40.
    def.size = def.type == FieldType::WideString ? width / 2 : width;  // two bytes per character
    // On other types the attribute is not even looked at, so a bad value there raises no error.
    if (fieldClass(def.type) == FieldClass::Decimal) {
        def.decimals = nonNegative(attributeEitherCase(field, "DECIMALS", "decimals"), def.name);
    }
    def.required = isSet(field.attribute("required").value());
    // An AutoInc column is read-only whatever the attribute says.
    def.readOnly = isSet(field.attribute("readonly").value()) || def.type == FieldType::AutoInc;
    def.hidden = isSet(field.attribute("hidden").value());
    // If DisplayLabel occurs more than once, the last one stands.
    for (const pugi::xml_node& param : field.children("PARAM")) {
        if (text::equalsIgnoringCase(param.attribute("Name").value(), "DisplayLabel")) {
            def.displayLabel =
                decoded(decoder, param.attribute("Value").value(), "column '" + def.name + "' DisplayLabel");
        }
    }
    return column;
}

// The names are prohibitions, so a set flag clears a permission and an unset one changes nothing:
// READONLY set together with DISABLE_EDITS="FALSE" still forbids edits. Names not listed here are
// ignored without an error.
void applyPermission(std::string_view name, std::string_view value, ClientDataSet::Permissions& permissions)
{
    const bool banned = isSet(value);
    if (!banned) {
        return;
    }
    if (text::equalsIgnoringCase(name, "READONLY")) {
        permissions = {false, false, false};
    } else if (text::equalsIgnoringCase(name, "DISABLE_EDITS") ||
               text::equalsIgnoringCase(name, "DISABLE_EDIT")) {
        permissions.edit = false;
    } else if (text::equalsIgnoringCase(name, "DISABLE_INSERTS") ||
               text::equalsIgnoringCase(name, "DISABLE_INSERT")) {
        permissions.insert = false;
    } else if (text::equalsIgnoringCase(name, "DISABLE_DELETES") ||
               text::equalsIgnoringCase(name, "DISABLE_DELETE")) {
        permissions.remove = false;
    }
}

// Checks only the form: "3 1 8" gives one triple, "3 1" is refused. Whether the numbers name
// existing rows is checked in RowReader::finish, when the row count is known.
std::vector<uint32_t> readChangeLog(std::string_view text)
{
    std::vector<uint32_t> numbers;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n') {
            ++i;
            continue;
        }
        size_t end = text.find_first_of(" \t\r\n", i);
        std::string_view word =
            text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
        // The 64-bit result is compared with the limit before the cast, which would otherwise cut
        // a large number down to a wrong row.
        std::optional<uint64_t> n = parseUnsigned(word);
        if (!n || *n > UINT32_MAX) {
            packetError("CHANGE_LOG holds '" + std::string(word) + "', which is not a row number");
        }
        numbers.push_back(static_cast<uint32_t>(*n));
        // The word holds at least one character, so the loop always moves on; i now stands on a
        // blank or at the end.
        i += word.size();
    }
    // Empty or blank text leaves zero numbers, which passes and means there is no change log.
    if (numbers.size() % 3 != 0) {
        packetError("CHANGE_LOG is not a list of number triples");
    }
    return numbers;
}

}  // namespace

void packetError(const std::string& what)
{
    throw Error(ErrorKind::Packet, "Invalid data packet: " + what);
}

PacketMetadata readMetadata(const pugi::xml_node& packet, const TextDecoder& decoder)
{
    // Element names are compared exactly, as XML is case-sensitive, unlike the type and param
    // names, where case is ignored.
    if (std::strcmp(packet.name(), "DATAPACKET") != 0) {
        packetError(std::string("the root element is <") + packet.name() + ">, not <DATAPACKET>");
    }
    pugi::xml_node metadata = packet.child("METADATA");
    if (!metadata) {
        packetError("METADATA is missing");
    }
    // child() returns just the first match, so a second element would be passed over and its
    // content lost without notice. A packet without ROWDATA passes this check.
    for (const char* part : {"METADATA", "ROWDATA"}) {
        auto elements = packet.children(part);
        if (std::distance(elements.begin(), elements.end()) > 1) {
            packetError(std::string("the packet has more than one ") + part);
        }
    }
    pugi::xml_node fields = metadata.child("FIELDS");
    if (!fields) {
        packetError("METADATA has no FIELDS");
    }
    PacketMetadata result;
    std::unordered_set<std::string> keys;
    int position = 0;
    for (const pugi::xml_node& field : fields.children()) {
        if (field.type() != pugi::node_element) {
            continue;
        }
        // Counted after the skip, so that comments between the FIELD elements do not shift the
        // numbers in messages.
        ++position;
        if (std::strcmp(field.name(), "FIELD") != 0) {
            packetError(std::string("FIELDS holds a <") + field.name() + "> element");
        }
        PacketColumn column = readColumn(field, position, decoder);
        // RowReader finds a column by its key, so keys must be unique, byte for byte. Names are
        // held to a stricter rule below: "Id" and "ID" differ as keys but clash as names.
        if (!keys.insert(column.key).second) {
            packetError("two columns have the attrname of column '" + column.def.name + "'");
        }
        for (const PacketColumn& other : result.columns) {
            if (text::equalsIgnoringCase(other.def.name, column.def.name)) {
                packetError("two columns are named '" + column.def.name + "'");
            }
        }
        result.columns.push_back(std::move(column));
    }
    if (result.columns.empty()) {
        packetError("FIELDS declares no column");
    }
    // Without PARAMS this is a null node, both loops run zero times, and the permissions and
    // change log keep their defaults.
    pugi::xml_node params = metadata.child("PARAMS");
    for (const pugi::xml_attribute& a : params.attributes()) {
        if (std::strcmp(a.name(), "CHANGE_LOG") == 0) {
            result.changeLog = readChangeLog(a.value());
        } else {
            applyPermission(a.name(), a.value(), result.permissions);
        }
    }
    // Permissions can also come as PARAM children with Name and Value; they add to what the
    // attributes have already forbidden.
    for (const pugi::xml_node& param : params.children("PARAM")) {
        applyPermission(param.attribute("Name").value(), param.attribute("Value").value(),
                        result.permissions);
    }
    return result;
}

}  // namespace dvk::clientdata::packet
