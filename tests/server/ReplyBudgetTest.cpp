// The reply budget: the server's and each user's bytes of unsent query rows, taken as they
// are read and given back when the reply ends.
#include <gtest/gtest.h>

#include "server/engine/ReplyBudget.h"

namespace {

using velquora::engine::ReplyBudget;

TEST(ReplyBudget, HoldsStayWithinTheServersAndEachUsersShare)
{
    int released = 0;
    auto budget = std::make_shared<ReplyBudget>(
        100, 60, [&] { ++released; }, 50);
    auto first = budget->hold("a");
    EXPECT_TRUE(first->growTo(40));
    EXPECT_TRUE(first->growTo(20)) << "a hold never shrinks while it lasts";
    EXPECT_EQ(first->bytes(), 40u);
    auto second = budget->hold("a");
    EXPECT_FALSE(second->growTo(30)) << "the user's share is 60";
    EXPECT_EQ(second->bytes(), 0u);
    auto other = budget->hold("b");
    EXPECT_TRUE(other->growTo(60));
    auto third = budget->hold("c");
    EXPECT_FALSE(third->growTo(1)) << "the server's budget is 100";
    EXPECT_EQ(budget->held(), 100u);

    second.reset();
    EXPECT_EQ(released, 1) << "a refused hold lets the memory it read go";
    other.reset();
    EXPECT_EQ(released, 2) << "a large hold ended";
    EXPECT_EQ(budget->held(), 40u);
    EXPECT_TRUE(third->growTo(60));
    first.reset();
    EXPECT_EQ(released, 2) << "40 bytes are not a large reply";
    third.reset();
    EXPECT_EQ(budget->held(), 0u);
}

TEST(ReplyBudget, AHoldOutlivesWhoMadeTheBudget)
{
    auto budget = std::make_shared<ReplyBudget>(100, 100);
    auto hold = budget->hold("a");
    EXPECT_TRUE(hold->growTo(10));
    budget.reset();
    hold.reset();  // gives back to the budget it keeps alive; nothing dangles
}

}  // namespace
