#include "dvk/HandleTable.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "text/Error.h"

namespace {

class NullTransport final : public dvk::transport::Transport {
public:
    std::string execute(std::string_view, dvk::transport::AnswerNote&) override { return {}; }
    std::string query(std::string_view, std::string_view, std::string_view,
                      dvk::transport::AnswerNote&) override
    {
        return {};
    }
    std::string describe() const override { return {}; }
};

std::shared_ptr<dvk::transport::Transport> connection()
{
    return std::make_shared<NullTransport>();
}

TEST(HandleTable, HandsOutDistinctPositiveHandlesThatFindTheirConnection)
{
    dvk::HandleTable table;
    std::set<int32_t> seen;
    for (int i = 0; i < 100; ++i) {
        auto c = connection();
        const int32_t handle = table.add(c);
        EXPECT_GT(handle, 0);
        EXPECT_TRUE(seen.insert(handle).second) << handle;
        // Compares shared pointers, so it must be the very same object, not an equal one.
        EXPECT_EQ(table.find(handle), c);
    }
}

TEST(HandleTable, ZeroUnknownAndClosedHandlesFindNothing)
{
    dvk::HandleTable table;
    const int32_t handle = table.add(connection());
    EXPECT_EQ(table.find(0), nullptr);
    // The number that the next add would be expected to use, but which has not been handed out
    // yet.
    EXPECT_EQ(table.find(handle + 1), nullptr);
    EXPECT_EQ(table.find(-handle), nullptr);
    EXPECT_NE(table.remove(handle), nullptr);
    EXPECT_EQ(table.find(handle), nullptr);
    EXPECT_EQ(table.remove(handle), nullptr) << "a second close finds nothing to close";
    EXPECT_EQ(table.remove(0), nullptr);
}

TEST(HandleTable, AClosedHandleIsNotReusedForTheNextConnection)
{
    dvk::HandleTable table;
    const int32_t first = table.add(connection());
    table.remove(first);
    // The table is empty again here, so one that took the lowest free number would return first
    // and let an old handle reach a new connection.
    EXPECT_NE(table.add(connection()), first);
}

TEST(HandleTable, WrapsPastTheLargestHandleToOneNeverZeroOrNegative)
{
    constexpr int32_t largest = std::numeric_limits<int32_t>::max();
    // Capacity 8, starting one below the largest value, so the handles run 2147483646, 2147483647,
    // 1, 2.
    dvk::HandleTable table(8, largest - 1);
    EXPECT_EQ(table.add(connection()), largest - 1);
    EXPECT_EQ(table.add(connection()), largest);
    EXPECT_EQ(table.add(connection()), 1);
    EXPECT_EQ(table.add(connection()), 2);
}

TEST(HandleTable, RefusesConnectionsBeyondItsCapacityAndAcceptsAgainAfterAClose)
{
    dvk::HandleTable table(2);
    const int32_t first = table.add(connection());
    table.add(connection());
    EXPECT_THROW(table.add(connection()), dvk::Error);
    table.remove(first);
    EXPECT_GT(table.add(connection()), 0);
    // One closed and one added after the refusal gives 2 again; the refused connection must not
    // have been counted.
    EXPECT_EQ(table.size(), 2u);
}

}  // namespace
