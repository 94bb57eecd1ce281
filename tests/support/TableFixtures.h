#pragma once
// Small tables and data packets for the picker's tests, written in UTF-8 source text.
#include <optional>
#include <string>
#include <vector>

#include "channel/Commands.h"
#include "clientdata/ClientDataSet.h"
#include "clientdata/FieldType.h"
#include "text/Utf.h"

namespace dvk::app::testing {

struct Column {
    std::string name;  // UTF-8
    clientdata::FieldType type = clientdata::FieldType::String;
    int size = 0;
};
using Row = std::vector<std::optional<std::string>>;  // UTF-8 text forms; nullopt = null

// Declares the columns, opens the table and posts the rows; the first row ends current.
inline void fillTable(clientdata::ClientDataSet& table, const std::vector<Column>& columns,
                      const std::vector<Row>& rows)
{
    for (const Column& c : columns) {
        clientdata::FieldDef def;
        def.name = text::utf8ToAnsi(c.name);
        def.type = c.type;
        def.size = c.size;
        table.addField(def);
    }
    table.open();
    for (const Row& row : rows) {
        table.append();
        for (size_t i = 0; i < row.size(); ++i) {
            if (row[i]) table.field(static_cast<int>(i)).setString(text::utf8ToAnsi(*row[i]));
        }
        table.post();
    }
    table.first();
}

inline const char* packetTypeName(clientdata::FieldType type)
{
    switch (type) {
        case clientdata::FieldType::Int32: return "i4";
        case clientdata::FieldType::Double: return "r8";
        default: return "string";
    }
}

// A data packet as the server writes it: the 8-bit declaration, UTF-8 characters.
// Column names must be valid XML names.
inline std::string packetXml(const std::vector<Column>& columns, const std::vector<Row>& rows)
{
    std::string xml =
        R"(<?xml version="1.0" standalone="yes"?>  <DATAPACKET Version="2.0"><METADATA><FIELDS>)";
    for (const Column& c : columns) {
        xml += "<FIELD attrname=\"" + c.name + "\" fieldtype=\"" + packetTypeName(c.type) + "\"";
        if (c.type == clientdata::FieldType::String) xml += " WIDTH=\"" + std::to_string(c.size) + "\"";
        xml += "/>";
    }
    xml += "</FIELDS><PARAMS/></METADATA><ROWDATA>";
    for (const Row& row : rows) {
        xml += "<ROW";
        for (size_t i = 0; i < row.size(); ++i) {
            if (row[i]) xml += " " + columns[i].name + "=\"" + dvk::channel::escapeAttribute(*row[i]) + "\"";
        }
        xml += "/>";
    }
    xml += "</ROWDATA></DATAPACKET>";
    return xml;
}

}  // namespace dvk::app::testing
