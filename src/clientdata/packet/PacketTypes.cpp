/*
 * Maps the table's field types to the packet's pairs of names and back. Writing goes through
 * kTypes alone, so a type goes out under one pair, while reading tries kTypes and then kAliases,
 * which adds further accepted spellings. Both tables are constant and the checks on kTypes run at
 * compile time, so the lookups are plain scans with no setup and no shared state to guard.
 */
#include "clientdata/packet/PacketTypes.h"

#include <array>
#include <string>

#include "clientdata/packet/DataPacket.h"
#include "text/AsciiCase.h"

namespace dvk::clientdata::packet {

namespace {

struct TypeName {
    FieldType type;
    PacketType name;
};

// One row per field type: how the writer names it and which names the reader accepts.
constexpr std::array<TypeName, kFieldTypeCount> kTypes{{
    {FieldType::Int8, {"i1", ""}},
    {FieldType::Int16, {"i2", ""}},
    {FieldType::Int32, {"i4", ""}},
    {FieldType::Int64, {"i8", ""}},
    {FieldType::UInt8, {"ui1", ""}},
    {FieldType::UInt16, {"ui2", ""}},
    {FieldType::UInt32, {"ui4", ""}},
    {FieldType::UInt64, {"ui8", ""}},
    {FieldType::AutoInc, {"i4", "Autoinc"}},
    {FieldType::Single, {"r4", ""}},
    {FieldType::Double, {"r8", ""}},
    {FieldType::Money, {"r8", "Money"}},
    {FieldType::Bcd, {"fixed", ""}},
    {FieldType::FmtBcd, {"fixedFMT", ""}},
    {FieldType::String, {"string", ""}},
    {FieldType::FixedChar, {"string", "FixedChar"}},
    {FieldType::Guid, {"string", "Guid"}},
    {FieldType::WideString, {"string.uni", ""}},
    {FieldType::Date, {"date", ""}},
    {FieldType::Time, {"time", ""}},
    {FieldType::DateTime, {"dateTime", ""}},
    {FieldType::SqlTimeStamp, {"SQLdateTime", ""}},
    {FieldType::Boolean, {"boolean", ""}},
    {FieldType::Bytes, {"bin.hex", ""}},
    {FieldType::Blob, {"bin.hex", "Binary"}},
    {FieldType::Memo, {"bin.hex", "Text"}},
    {FieldType::WideMemo, {"bin.hex", "WideText"}},
    {FieldType::Graphic, {"bin.hex", "Graphics"}},
    {FieldType::TypedBinary, {"bin.hex", "TypedBinary"}},
}};

// A type added to FieldType without its row here fails to build, not to write.
constexpr bool rowPerTypeInOrder()
{
    // A forgotten row leaves a value-initialised entry at the array's end, whose empty fieldType
    // gives it away; a swapped pair shows as a type that differs from its index.
    for (std::size_t i = 0; i < kTypes.size(); ++i)
        if (kTypes[i].type != static_cast<FieldType>(i) || kTypes[i].name.fieldType.empty()) return false;
    return true;
}
static_assert(rowPerTypeInOrder(), "kTypes needs one row per FieldType, in the enum's order");

// Names read but never written: other typed blobs and the wide fixed string.
constexpr std::array<TypeName, 4> kAliases{{
    {FieldType::TypedBinary, {"bin.hex", "Ole"}},
    {FieldType::TypedBinary, {"bin.hex", "Formatted"}},
    {FieldType::WideString, {"string.uni", "FixedWideChar"}},
    {FieldType::Graphic, {"bin.hex", "Graphic"}},
}};

}  // namespace

// Both names must match one row: "bin.hex" with "Text" is Memo, with "" it is Bytes, and with an
// unknown subtype it is nullopt, not a fallback to Bytes.
std::optional<FieldType> fieldTypeFromPacket(std::string_view fieldType, std::string_view subType)
{
    auto lookup = [&](const auto& table) -> std::optional<FieldType> {
        for (const TypeName& t : table) {
            if (text::equalsIgnoringCase(t.name.fieldType, fieldType) &&
                text::equalsIgnoringCase(t.name.subType, subType)) {
                return t.type;
            }
        }
        return std::nullopt;
    };
    // No pair stands in both tables, so an alias cannot shadow a written name. "Graphic" is read
    // as FieldType::Graphic and goes back out as "Graphics".
    if (auto type = lookup(kTypes)) {
        return type;
    }
    return lookup(kAliases);
}

// The views point at string literals, so the result may be kept. The fallback serves only a value
// outside the enum's table.
PacketType packetType(FieldType type)
{
    for (const TypeName& t : kTypes) {
        if (t.type == type) {
            return t.name;
        }
    }
    return {"string", ""};
}

// Joins the pair with a colon: Memo gives "bin.hex:Text", Int32 just "i4".
std::string packetTypeName(FieldType type)
{
    PacketType t = packetType(type);
    std::string name(t.fieldType);
    if (!t.subType.empty()) {
        name.append(":").append(t.subType);
    }
    return name;
}

}  // namespace dvk::clientdata::packet
