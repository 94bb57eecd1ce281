#pragma once
// The XML data packet: the only code that knows its XML.
#include <string>
#include <string_view>

#include "clientdata/FieldType.h"

namespace dvk::clientdata {
class ClientDataSet;
}

namespace dvk::clientdata::packet {

// Close the table, then: empty text -> stays closed, no error; 1..21 bytes ->
// "Invalid data packet"; otherwise parse and open on the first row. Any failure leaves
// the table closed and raises dvk::Error(Packet) naming what and where.
// Text with no encoding declared is ANSI (1253) bytes; declared UTF-8, windows-1253,
// ISO-8859-7 and other single-byte encodings are decoded; the table holds ANSI text.
void loadFromPacket(ClientDataSet& table, std::string_view bytes);

enum class PacketForm {
    Ansi,  // <?xml version="1.0" standalone="yes"?>, 1253 bytes, no encoding declared
    Utf8,  // encoding="UTF-8"
    // The 8-bit form's declaration, with the text as characters in UTF-8: what the server
    // sends, since the library hands replies over as UTF-16 and the client makes 1253 of them.
    Characters,
};
// The table's fields and every row, in row order; the current row does not move.
// Raises dvk::Error(Packet) for a value no packet can carry (a NaN, a year past 9999) and for
// two names that need the same attribute name.
std::string writePacket(const ClientDataSet& table, PacketForm form);

// The packet's name of a type: "i4", "r8:Money", "bin.hex:Text".
std::string packetTypeName(FieldType type);
// The attribute name a column's values carry in ROW: the name itself when it is an XML
// name, else with '_' for each character that cannot stand in one ("Length (cm)" ->
// "Length__cm_"); "" for an empty name.
std::string attributeName(std::string_view ansiName);

}  // namespace dvk::clientdata::packet
