#pragma once
// METADATA: the columns (FIELDS) and the packet's params (PARAMS).
#include <cstdint>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "clientdata/ClientDataSet.h"
#include "clientdata/packet/PacketText.h"

namespace dvk::clientdata::packet {

struct PacketColumn {
    FieldDef def;
    std::string key;  // attrname as the bytes a ROW attribute name carries
};

struct PacketMetadata {
    std::vector<PacketColumn> columns;
    ClientDataSet::Permissions permissions;
    std::vector<uint32_t> changeLog;  // CHANGE_LOG: triples (entry, original, kind)
};

// `packet` is the document's root element. Raises dvk::Error(Packet) naming what is wrong.
PacketMetadata readMetadata(const pugi::xml_node& packet, const TextDecoder& decoder);

// "Invalid data packet: <what>" as a dvk::Error(Packet).
[[noreturn]] void packetError(const std::string& what);

}  // namespace dvk::clientdata::packet
