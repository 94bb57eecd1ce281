// Packets whose text is not text of their encoding, wherever it stands: each load fails with a
// packet error that says where, and the table is left closed.
#include <gtest/gtest.h>

#include <string>

#include "clientdata/ClientDataSet.h"
#include "clientdata/packet/DataPacket.h"
#include "text/Error.h"

namespace dvk::clientdata {
namespace {

// Feeds packets holding bytes that are not valid UTF-8 to the packet loader and checks how the
// load fails. One helper builds a whole packet around a given field list and row list, so the
// cases differ mainly in where the bad byte stands. Each case loads a good packet into a table,
// then the bad one, and expects an error of the packet kind whose message mentions the place.
const std::string kUtf8 = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
const std::string kByteOrderMark = "\xEF\xBB\xBF<?xml version=\"1.0\" standalone=\"yes\"?>";

// params is pasted straight after the tag name PARAMS, inside a self-closing tag, so a value that
// is not empty must begin with a blank.
std::string packetOf(const std::string& declaration, const std::string& field, const std::string& row,
                     const std::string& params = "")
{
    return declaration + R"(<DATAPACKET Version="2.0"><METADATA><FIELDS>)" + field + "</FIELDS><PARAMS" +
           params + "/></METADATA><ROWDATA>" + row + "</ROWDATA></DATAPACKET>";
}

TEST(BadInputPacket, UndecodableTextFailsAsAPacketErrorNamingThePlace)
{
    const std::string field = R"(<FIELD attrname="A" fieldtype="string" WIDTH="5"/>)";
    struct Row {
        const char* name;
        std::string bytes;
        const char* place;  // what the message must mention
    };
    const Row rows[] = {
        {"a row attribute name with a byte that is no UTF-8",
         packetOf(kUtf8, field, "<ROW A=\"x\" B\x86=\"y\"/>"), "row 1"},
        {"the same after a byte order mark, as found by fuzzing",
         packetOf(kByteOrderMark, field, "<ROW A=\"x\" Length__c\xE5\xE5m_=\"50\"/>"), "row 1"},
        {"a row value with a byte that is no UTF-8", packetOf(kUtf8, field, "<ROW A=\"x\x86\"/>"), "row 1"},
        {"a field name with a byte that is no UTF-8",
         packetOf(kUtf8, "<FIELD attrname=\"A\x86\" fieldtype=\"i4\"/>", ""), "FIELD 1"},
        {"a UTF-8 sequence cut short at a value's end", packetOf(kUtf8, field, "<ROW A=\"\xCE\"/>"), "row 1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ClientDataSet table("S");
        // A good packet opens the table first, so the closed table checked at the end is the work
        // of the failed load and not of a table that was never open.
        packet::loadFromPacket(table, packetOf(kUtf8, field, R"(<ROW A="ok"/>)"));
        try {
            packet::loadFromPacket(table, row.bytes);
            ADD_FAILURE() << "loaded";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Packet);
            EXPECT_NE(std::string(e.what()).find(row.place), std::string::npos) << e.what();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not a packet error: " << e.what();
        }
        EXPECT_FALSE(table.active());
    }
}

}  // namespace
}  // namespace dvk::clientdata
