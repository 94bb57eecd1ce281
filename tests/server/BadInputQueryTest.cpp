// Queries whose results a packet cannot carry as they stand: columns whose names clash as
// XML names still all arrive; values no packet can hold are refused as the query's fault.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TempStore.h"
#include "clientdata/ClientDataSet.h"
#include "clientdata/packet/DataPacket.h"
#include "text/Utf.h"

namespace velquora::engine::testing {
namespace {

// Sends queries as the demo user to the engine of a temporary store and judges the reply by its
// first character: '<' opens a packet, anything else is a refusal in plain text. A packet is
// converted from UTF-8 to the ANSI code page and loaded into a client dataset, so the values are
// compared as a client would read them. A refusal has to be valid UTF-8 and name the column at
// fault.
TEST(BadInputQuery, ColumnsWhoseNamesClashAsXmlNamesAllArrive)
{
    struct Row {
        const char* name;
        const char* sql;
        std::vector<std::string> values;  // the first row's values, column by column
    };
    const Row rows[] = {
        {"bare numbers, as found by fuzzing", "SELECT 1, 2", {"1", "2"}},
        {"a blank and an underscore", R"(SELECT 'a' AS "a b", 'b' AS "a_b")", {"a", "b"}},
        {"names that differ in case only", "SELECT 'a' AS x, 'b' AS X", {"a", "b"}},
        {"the row state's own name beside its stand-in",
         R"(SELECT 'a' AS RowState, 'b' AS _RowState)",
         {"a", "b"}},
        {"a byte no name may hold", "SELECT 'a' AS \"\xC2\x8D\", 'b' AS \"_\"", {"a", "b"}},
    };
    dvk::testsupport::TempStore temp;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string reply = temp.engine().query(row.sql, {"demo", dvk::testsupport::kDemoPassword});
        ASSERT_FALSE(reply.empty());
        ASSERT_EQ(reply.front(), '<') << reply;
        dvk::clientdata::ClientDataSet table("Q");
        dvk::clientdata::packet::loadFromPacket(table, dvk::text::utf8ToAnsi(reply));
        // Asserted before the loop, since the loop uses the table's column number as an index into
        // row.values; a surplus field would read past its end.
        ASSERT_EQ(table.fieldCount(), static_cast<int>(row.values.size()));
        for (int c = 0; c < table.fieldCount(); ++c)
            EXPECT_EQ(table.field(c).asString(), row.values[static_cast<std::size_t>(c)])
                << "column " << c + 1;
    }
}

TEST(BadInputQuery, ValuesNoPacketCanCarryAreRefusedAsTheQuerysFault)
{
    struct Row {
        const char* name;
        const char* sql;
        // A column without an alias is expected under its expression's text, so SELECT 1e999 must
        // be refused naming 1e999. That literal overflows because a double ends near 1.8e308.
        const char* column;  // named in the refusal, in UTF-8
    };
    const Row rows[] = {
        {"an infinity, as an overflowing literal gives", "SELECT 1e999", "1e999"},
        {"a negative infinity under a Greek name", "SELECT -1e999 AS \"Τιμή\"", "Τιμή"},
    };
    dvk::testsupport::TempStore temp;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string reply = temp.engine().query(row.sql, {"demo", dvk::testsupport::kDemoPassword});
        ASSERT_FALSE(reply.empty());
        EXPECT_NE(reply.front(), '<') << reply;
        // The Greek column name is several bytes per letter, so a reply that cut or re-encoded it
        // wrongly would fail here.
        EXPECT_TRUE(dvk::text::isValidUtf8(reply)) << reply;
        EXPECT_EQ(reply.find("could not complete"), std::string::npos)
            << "not the server's failure: " << reply;
        EXPECT_NE(reply.find(row.column), std::string::npos) << reply;
    }
}

}  // namespace
}  // namespace velquora::engine::testing
