#pragma once
// A data packet written row by row from values, with no table in between: the server's way
// from a query's rows to its reply. The bytes are those writePacket gives for a table that
// holds the same values in fields of the same definitions.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "clientdata/ClientDataSet.h"
#include "clientdata/packet/DataPacket.h"

namespace dvk::clientdata::packet {

class PacketBuilder {
public:
    // Raises dvk::Error(Packet) as writePacket does for a field without a name and for two
    // names that need the same attribute name.
    PacketBuilder(std::vector<FieldDef> fields, PacketForm form);

    // Room for this many more bytes of rows, so the text grows in few steps.
    void reserve(std::size_t rowBytes);

    // One row's values go between these, in column order; a column not given is null.
    void beginRow();
    // Integer fields: the value as is. Float fields: the value as a double.
    void integer(int column, int64_t value);
    // Float fields; a NaN or an infinity raises dvk::Error(Packet) as writePacket does.
    void real(int column, double value);
    // Text and memo fields: ANSI text, cut to a text field's size as the table would.
    void text(int column, std::string_view ansi);
    // The same for UTF-8 text: text(utf8ToAnsi(utf8)) without the text in between.
    void utf8Text(int column, std::string_view utf8);
    void endRow();

    // The bytes written since the last take(), for a packet sent in pieces; finish() then
    // gives the rest.
    std::string take();
    std::size_t size() const { return out_.size(); }

    // The whole packet (what take() has not given yet); the builder is spent.
    std::string finish();

private:
    void open(int column);

    std::vector<FieldDef> fields_;
    std::vector<std::string> prefixes_;  // per column: ` KEY="`
    PacketForm form_;
    std::string out_;
    int rows_ = 0;
};

}  // namespace dvk::clientdata::packet
