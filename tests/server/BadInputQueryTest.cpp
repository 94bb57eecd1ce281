// Queries whose result columns have names no XML attribute can carry as they stand: the
// reply is still a packet the client loads, with every column and its value in place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TempStore.h"
#include "clientdata/ClientDataSet.h"
#include "clientdata/packet/DataPacket.h"
#include "text/Utf.h"

namespace velquora::engine::testing {
namespace {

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
        {"the row state's own name beside its stand-in", R"(SELECT 'a' AS RowState, 'b' AS _RowState)", {"a", "b"}},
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
        ASSERT_EQ(table.fieldCount(), static_cast<int>(row.values.size()));
        for (int c = 0; c < table.fieldCount(); ++c)
            EXPECT_EQ(table.field(c).asString(), row.values[static_cast<std::size_t>(c)]) << "column " << c + 1;
    }
}

}  // namespace
}  // namespace velquora::engine::testing
