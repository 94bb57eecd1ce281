#pragma once
// The packet's type names (fieldtype plus SUBTYPE) and the table's field types.
#include <optional>
#include <string_view>

#include "clientdata/FieldType.h"

namespace dvk::clientdata::packet {

struct PacketType {
    std::string_view fieldType;  // "i4", "string.uni", "bin.hex" ...
    std::string_view subType;    // "" when none
};

// Names compare without regard to case; nullopt for a combination the format lacks.
std::optional<FieldType> fieldTypeFromPacket(std::string_view fieldType, std::string_view subType);
PacketType packetType(FieldType type);

}  // namespace dvk::clientdata::packet
