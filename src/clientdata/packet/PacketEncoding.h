#pragma once
// Which bytes a packet is in, before and after the XML parser has seen its declaration.
#include <string>
#include <string_view>

#include "clientdata/packet/PacketText.h"

namespace dvk::clientdata::packet {

// The bytes the parser gets: a UTF-8 byte-order mark skipped, UTF-16 turned into UTF-8.
struct ParserInput {
    std::string_view xml;
    std::string converted;       // holds the text when it had to be converted
    size_t skipped = 0;          // bytes dropped in front of `xml` (for error offsets)
    bool unicodeByMark = false;  // a byte-order mark or UTF-16 said what the text is
};
ParserInput prepareInput(std::string_view bytes);

// The decoder for the encoding the declaration names (empty: none declared). Raises
// dvk::Error(Packet) for an encoding we cannot read.
TextDecoder decoderFor(std::string_view declaredEncoding, bool unicodeByMark);

}  // namespace dvk::clientdata::packet
