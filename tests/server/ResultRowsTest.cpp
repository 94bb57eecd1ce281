// A large result's rows: its values are kept in blocks, and every value must read back as it
// was added, on either side of each block's end, with dates set afterwards in place.
#include <gtest/gtest.h>

#include <string>

#include "server/store/ResultRows.h"

namespace velquora::store {
namespace {

TEST(ResultRows, ManyBlocksOfValuesReadBackAsAdded)
{
    ResultRows rows;
    rows.columns = {
        {"ID", ColumnKind::Int32, 0}, {"NAME", ColumnKind::Text, 20}, {"R", ColumnKind::Double, 0}};
    // Three values a row: 50,000 rows cross many block ends, some of them mid-row.
    constexpr std::size_t kRows = 50000;
    for (std::size_t r = 0; r < kRows; ++r) {
        rows.addInteger(static_cast<int64_t>(r));
        if (r % 7 == 0)
            rows.addNull();
        else
            rows.addText("Όνομα " + std::to_string(r));
        rows.addReal(static_cast<double>(r) / 4.0);
    }
    rows.setTime(kRows - 1, 1, Timestamp{2024, 3, 15});
    ASSERT_EQ(rows.rowCount(), kRows);
    for (std::size_t r = 0; r < kRows; ++r) {
        ASSERT_EQ(rows.integer(r, 0), static_cast<int64_t>(r));
        if (r == kRows - 1)
            ASSERT_EQ(rows.kind(r, 1), ResultRows::Kind::Time);
        else if (r % 7 == 0)
            ASSERT_EQ(rows.kind(r, 1), ResultRows::Kind::Null) << r;
        else
            ASSERT_EQ(rows.text(r, 1), "Όνομα " + std::to_string(r));
        ASSERT_EQ(rows.real(r, 2), static_cast<double>(r) / 4.0);
    }
    EXPECT_EQ(rows.time(kRows - 1, 1).year, 2024);
}

}  // namespace
}  // namespace velquora::store
