#pragma once
// Cutting a packet so its rows can be parsed a piece at a time: a DOM of every row at once
// would cost several times the packet's size. The XML parser still reads every byte; a cut in
// the wrong place (inside a comment, say) makes a piece fail to parse, and the reader then
// parses the packet whole.
#include <optional>
#include <string>
#include <string_view>

namespace dvk::clientdata::packet {

struct PacketParts {
    std::string head;       // the packet with ROWDATA emptied: declaration and METADATA
    std::string_view rows;  // what stood inside ROWDATA
};
// nullopt when no ROWDATA element with content can be found by its tags.
std::optional<PacketParts> splitRows(std::string_view xml);

// The next piece of `rows` from `pos`: about `target` bytes, cut just before a "<ROW" tag.
std::string_view nextRowPiece(std::string_view rows, size_t& pos, size_t target);

}  // namespace dvk::clientdata::packet
