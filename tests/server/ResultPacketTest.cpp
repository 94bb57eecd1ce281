// The packets the engine answers queries with, byte for byte: numbers, text with every
// character class the escaping and the code page treat apart, loose SQLite typing, memos,
// dates and the empty result. The texts were taken from the engine before its rows went
// straight into the packet writer; any change here changes what every client receives.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "server/engine/ReplyError.h"
#include "server/engine/ResultPacket.h"

namespace velquora::engine {
namespace {

using store::ColumnKind;

// The packet is left empty in the cases of the later tests, which look at piece counts or at an
// error and never at this field.
struct Case {
    const char* name;
    std::vector<store::Column> columns;
    std::vector<std::vector<store::Value>> rows;
    std::string packet;
};

// The cases are written as plain nested vectors because those read well in a table;
// ResultRows::from turns them into the form the packet writer takes.
store::ResultRows rowsOf(const Case& c)
{
    store::QueryResult result;
    result.columns = c.columns;
    result.rows = c.rows;
    return store::ResultRows::from(result);
}

// The rows are built anew on each call, so a writer that takes or changes them cannot disturb the
// next comparison.
std::string packetOf(const Case& c)
{
    return resultPacket(rowsOf(c));
}

// The pieces joined, and how many there were.
std::pair<std::string, int> piecesOf(const Case& c, std::size_t pieceBytes)
{
    PiecewiseReply reply = resultPieces(rowsOf(c), pieceBytes);
    std::string joined = reply.first;
    // The first piece is counted from the start, so a packet that comes whole gives 1.
    int count = 1;
    // A packet that came whole may have no next function, so it is tested before it is called. An
    // empty piece ends the loop and is not counted.
    if (reply.next)
        for (std::string piece = reply.next(); !piece.empty(); piece = reply.next()) {
            joined += piece;
            ++count;
        }
    return {joined, count};
}

// Columns widen to their longest text, counted in letters and not bytes: NARROW is declared 2
// wide, but Ελληνικά has 8 letters in 16 bytes of UTF-8, so WIDTH is 8. In column M the numbers
// have no say in the width: the text xy makes it 2, and 12345 goes out as 12. The name ID clashes
// with id, as case is ignored, and becomes ID_1. Text of 9,001 characters turns its column into a
// memo without a width. A null leaves its attribute out, while an empty text is written as an
// empty attribute.
TEST(ResultPacket, SameBytesAsEver)
{
    // clang-format off
    const Case cases[] = {
        {
            "numbers and text",
            {{"ID", ColumnKind::Int32, 0}, {"CODE", ColumnKind::Text, 15}, {"Επωνυμία", ColumnKind::Text, 5},
             {"PRICE", ColumnKind::Double, 0}, {"BIG", ColumnKind::Int64, 0}},
            {{int64_t{1}, std::string("C<1>&\"'"), std::string("Αλφα Βήτα"), 2.5, int64_t{1} << 40},
             {std::monostate{}, std::string("tab\there\r\nNUL\0x", 15), std::string("ß€ Ω"), int64_t{3}, std::monostate{}},
             {int64_t{-7}, std::string(""), std::string("emoji \xF0\x9F\x98\x80 end"), 0.1, int64_t{-1}},
             {int64_t{2147483647}, std::string("bad \xFF\xC3 utf8"), std::string("over\xE0\x80\xAFlong"), 1e300, int64_t{0}}},
         "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"ID\" fieldtype=\"i4\"/><FIELD attrname=\"CODE\" fieldtype=\"string\" WIDTH=\"15\"/><FIELD attrname=\"Επωνυμία\" fieldtype=\"string\" WIDTH=\"12\"/><FIELD attrname=\"PRICE\" fieldtype=\"r8\"/><FIELD attrname=\"BIG\" fieldtype=\"i8\"/></FIELDS><PARAMS/></METADATA><ROWDATA><ROW ID=\"1\" CODE=\"C&lt;1&gt;&amp;&quot;&apos;\" Επωνυμία=\"Αλφα Βήτα\" PRICE=\"2.5\" BIG=\"1099511627776\"/><ROW CODE=\"tab&#009;here&#013;&#010;NUL&#000;x\" Επωνυμία=\"?€ Ω\" PRICE=\"3\"/><ROW ID=\"-7\" CODE=\"\" Επωνυμία=\"emoji ? end\" PRICE=\"0.1\" BIG=\"-1\"/><ROW ID=\"2147483647\" CODE=\"bad ?? utf8\" Επωνυμία=\"over???long\" PRICE=\"1E300\" BIG=\"0\"/></ROWDATA></DATAPACKET>"},
        {
            "mixed kinds settle to text",
            {{"M", ColumnKind::Unknown, 0}, {"N", ColumnKind::Unknown, 0}, {"R", ColumnKind::Unknown, 0},
             {"Length (cm)", ColumnKind::Int32, 0}, {"id", ColumnKind::Int32, 0}, {"ID", ColumnKind::Int32, 0}},
            {{int64_t{12345}, std::string("ab"), 0.5, int64_t{1}, int64_t{2}, int64_t{3}},
             {std::string("xy"), 1.2345678, int64_t{7}, std::monostate{}, std::monostate{}, std::monostate{}},
             {std::monostate{}, int64_t{-42}, 2.0, int64_t{5}, int64_t{6}, int64_t{7}}},
         "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"M\" fieldtype=\"string\" WIDTH=\"2\"/><FIELD attrname=\"N\" fieldtype=\"string\" WIDTH=\"2\"/><FIELD attrname=\"R\" fieldtype=\"r8\"/><FIELD fieldname=\"Length (cm)\" attrname=\"Length__cm_\" fieldtype=\"i4\"/><FIELD attrname=\"id\" fieldtype=\"i4\"/><FIELD attrname=\"ID_1\" fieldtype=\"i4\"/></FIELDS><PARAMS/></METADATA><ROWDATA><ROW M=\"12\" N=\"ab\" R=\"0.5\" Length__cm_=\"1\" id=\"2\" ID_1=\"3\"/><ROW M=\"xy\" N=\"1.\" R=\"7\"/><ROW N=\"-4\" R=\"2\" Length__cm_=\"5\" id=\"6\" ID_1=\"7\"/></ROWDATA></DATAPACKET>"},
        {
            "memo and widened text",
            {{"LONG", ColumnKind::Unknown, 0}, {"NARROW", ColumnKind::Text, 2}},
            {{std::string(9000, 'x') + "<", std::string("Ελληνικά")}, {std::string("short"), std::string("ab")}},
         "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"LONG\" fieldtype=\"bin.hex\" SUBTYPE=\"Text\"/><FIELD attrname=\"NARROW\" fieldtype=\"string\" WIDTH=\"8\"/></FIELDS><PARAMS/></METADATA><ROWDATA><ROW LONG=\"" + std::string(9000, 'x') + "&lt;\" NARROW=\"Ελληνικά\"/><ROW LONG=\"short\" NARROW=\"ab\"/></ROWDATA></DATAPACKET>"},
        {
            "dates go through the table",
            {{"D", ColumnKind::Date, 0}, {"T", ColumnKind::DateTime, 0}, {"X", ColumnKind::Int32, 0}},
            {{store::Timestamp{2024, 3, 15}, store::Timestamp{2024, 3, 15, 10, 30, 5, 250}, int64_t{1}},
             {std::monostate{}, store::Timestamp{1999, 12, 31, 23, 59, 59, 999}, int64_t{2}}},
         "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"D\" fieldtype=\"date\"/><FIELD attrname=\"T\" fieldtype=\"dateTime\"/><FIELD attrname=\"X\" fieldtype=\"i4\"/></FIELDS><PARAMS/></METADATA><ROWDATA><ROW D=\"20240315\" T=\"20240315T10:30:05250\" X=\"1\"/><ROW T=\"19991231T23:59:59999\" X=\"2\"/></ROWDATA></DATAPACKET>"},
        {
            "no rows",
            {{"ID", ColumnKind::Int32, 0}, {"NAME", ColumnKind::Text, 30}},
            {},
         "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"ID\" fieldtype=\"i4\"/><FIELD attrname=\"NAME\" fieldtype=\"string\" WIDTH=\"30\"/></FIELDS><PARAMS/></METADATA><ROWDATA></ROWDATA></DATAPACKET>"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole packet is compared first: if this fails as well as the pieces, the trouble is
        // in how rows are written and not in where they are cut.
        EXPECT_EQ(packetOf(c), c.packet);
        // Sent in pieces (a row a piece at the smallest), the client gets the same bytes.
        for (const std::size_t pieceBytes : {std::size_t{1}, std::size_t{100}, std::size_t{1} << 20}) {
            // The trace puts the piece size under the case's name, so a failure tells which size
            // broke the bytes.
            SCOPED_TRACE(pieceBytes);
            EXPECT_EQ(piecesOf(c, pieceBytes).first, c.packet);
        }
    }
}

TEST(ResultPacket, OnlyALargePacketTheBuilderWritesComesInPieces)
{
    // Each row comes to 47 bytes once its & and angle brackets are escaped, so 50 rows make 2,350
    // bytes, about a dozen pieces of 200. The test asks only for more than 5, since the exact
    // count depends on where the builder ends a piece.
    const Case many{"many rows",
                    {{"ID", ColumnKind::Int32, 0}, {"NAME", ColumnKind::Text, 20}},
                    std::vector<std::vector<store::Value>>(50, {int64_t{7}, std::string("Όνομα & <x>")}),
                    ""};
    EXPECT_GT(piecesOf(many, 200).second, 5);
    EXPECT_EQ(piecesOf(many, 1 << 20).second, 1) << "small enough to come whole";

    // Values the table writes (dates) and values no packet carries take the whole-packet way;
    // the second must raise its error before anything is sent.
    const Case dates{"dates",
                     {{"D", ColumnKind::Date, 0}},
                     std::vector<std::vector<store::Value>>(50, {store::Timestamp{2024, 3, 15}}),
                     ""};
    // A size of 1 gives a piece for each row when the builder writes the packet, so a count of 1
    // here shows that the other way was taken.
    EXPECT_EQ(piecesOf(dates, 1).second, 1);
    EXPECT_EQ(piecesOf(dates, 1).first, packetOf(dates));
    Case infinite{
        "infinite", {{"R", ColumnKind::Double, 0}}, std::vector<std::vector<store::Value>>(50, {1.0}), ""};
    // The infinity stands in the last of 50 rows: a check made row by row while sending would
    // already have let 49 good rows go.
    infinite.rows.back() = {std::numeric_limits<double>::infinity()};
    // The call to resultPieces must throw by itself. The test never calls next, so an error put
    // off until a later piece would not count.
    EXPECT_THROW(resultPieces(rowsOf(infinite), 1), ReplyError);
}

TEST(ResultPacket, ValueNoPacketCarriesIsTheQuerysError)
{
    // The good row in front shows that the message counts rows from 1: the infinity sits at index
    // 1 and is reported as row 2.
    const Case infinity{
        "infinity", {{"R", ColumnKind::Double, 0}}, {{1.0}, {std::numeric_limits<double>::infinity()}}, ""};
    try {
        packetOf(infinity);
        // Reached only when packetOf returned; without it a packet that quietly carried the
        // infinity would pass.
        FAIL() << "no error";
    } catch (const ReplyError& e) {
        EXPECT_STREQ(e.what(), "Cannot write data packet: row 2, field 'R' holds an infinity");
    }
}

}  // namespace
}  // namespace velquora::engine
