#pragma once
// The XML data packet: the only code that knows its XML.
#include <string>
#include <string_view>

namespace dvk::clientdata {
class ClientDataSet;
}

namespace dvk::clientdata::packet {

// Close the table, then: empty text -> stays closed, no error; 1..21 bytes ->
// "Invalid data packet"; otherwise parse and open on the first row. Any failure leaves
// the table closed and raises dvk::Error(Packet) naming what and where.
void loadFromPacket(ClientDataSet& table, std::string_view bytes);

enum class PacketForm {
    Ansi,   // <?xml version="1.0" standalone="yes"?>, 1253 bytes, no encoding declared
    Utf8,   // encoding="UTF-8"
    // The 8-bit form's declaration, with the text as characters in UTF-8: what the server
    // sends, since the library hands replies over as UTF-16 and the client makes 1253 of them.
    Characters,
};
std::string writePacket(const ClientDataSet& table, PacketForm form);

}  // namespace dvk::clientdata::packet
