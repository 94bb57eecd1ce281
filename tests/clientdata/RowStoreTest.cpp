// Compact rows: text rewritten again and again must neither leak nor corrupt other values.
#include <gtest/gtest.h>

#include <string>

#include "clientdata/RowStore.h"

namespace dvk::clientdata {
namespace {

// Exercises RowStore directly through typed slots addressed by row and column. The tests rewrite
// text until old copies would pile up, erase and reorder rows, and copy a row between two stores.
// After each step they read the values back to see that every row kept its own.
TEST(RowStore, RewritingTextManyTimesKeepsMemoryBoundedAndValuesIntact)
{
    RowStore rows({SlotKind::Int, SlotKind::Bytes, SlotKind::Bytes});
    for (int r = 0; r < 100; ++r) {
        rows.appendRow();
        rows.setInt(r, 0, r);
        rows.setBytes(r, 1, "fixed " + std::to_string(r));
    }
    const std::string big(1000, 'x');
    for (int i = 0; i < 20000; ++i) {
        // About 20 MB is written in all, but only some 100 KB is live at the end, well under the 1
        // MiB limit below.
        rows.setBytes(i % 100, 2, big + std::to_string(i));
    }
    EXPECT_LT(rows.memoryUsed(), size_t{1} << 20) << "rewritten text must be reclaimed";
    for (int r = 0; r < 100; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(rows.getInt(r, 0), r);
        EXPECT_EQ(rows.getBytes(r, 1), "fixed " + std::to_string(r));
        // Row r was last written at i = 19900 + r.
        EXPECT_EQ(rows.getBytes(r, 2), big + std::to_string(19900 + r));
    }
}

TEST(RowStore, ErasingAndReorderingMoveWholeRows)
{
    RowStore rows({SlotKind::Bytes, SlotKind::Double});
    for (int r = 0; r < 5; ++r) {
        rows.appendRow();
        rows.setBytes(r, 0, std::string(1, static_cast<char>('a' + r)));
        // Odd rows keep a null double, which must travel with its row: d, from r = 3, is still
        // null after the reorder.
        if (r % 2 == 0) {
            rows.setDouble(r, 1, r + 0.5);
        }
    }
    rows.eraseRow(1);         // a c d e
    // The list names old positions in their new order; a row not named is dropped.
    rows.reorder({3, 0, 2});  // e a d; c dropped
    ASSERT_EQ(rows.rowCount(), 3);
    EXPECT_EQ(rows.getBytes(0, 0), "e");
    EXPECT_EQ(rows.getDouble(0, 1), 4.5);
    EXPECT_EQ(rows.getBytes(1, 0), "a");
    EXPECT_EQ(rows.getBytes(2, 0), "d");
    EXPECT_TRUE(rows.isNull(2, 1));
    rows.setNull(0, 0);
    EXPECT_TRUE(rows.isNull(0, 0));
    EXPECT_EQ(rows.getBytes(0, 0), "");
}

TEST(RowStore, CopyingARowFromAnotherStoreCopiesItsText)
{
    RowStore a({SlotKind::Bytes, SlotKind::Int});
    RowStore b({SlotKind::Bytes, SlotKind::Int});
    a.appendRow();
    a.setBytes(0, 0, "saved");
    a.setInt(0, 1, 9);
    b.appendRow();
    b.setBytes(0, 0, "other");
    b.copyRowFrom(a, 0, 0);
    // Changing the source afterwards shows that b holds its own copy of the text.
    a.setBytes(0, 0, "changed");
    EXPECT_EQ(b.getBytes(0, 0), "saved");
    EXPECT_EQ(b.getInt(0, 1), 9);
}

}  // namespace
}  // namespace dvk::clientdata
