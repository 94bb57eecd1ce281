// The connection pool's bound: never more open than its size, a call waits for one to come
// back, and a server without room ("too many clients") is a wait, not a failure.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "server/store/Pool.h"

namespace {

using velquora::store::NoRoomForConnection;
using velquora::store::Pool;
using velquora::store::PoolLimits;
using namespace std::chrono_literals;

struct Item {
    int id;
};

TEST(ConnectionPool, NeverOpensMoreThanItsSizeAndWaitersGetTheOnesGivenBack)
{
    std::atomic<int> opened{0};
    Pool<Item> pool([&] { return std::make_unique<Item>(Item{++opened}); }, PoolLimits{2, 2, 5000ms});
    std::atomic<int> atOnce{0}, most{0};
    std::vector<std::future<void>> calls;
    for (int i = 0; i < 8; ++i)
        calls.push_back(std::async(std::launch::async, [&] {
            auto lease = pool.acquire();
            most = std::max(most.load(), ++atOnce);
            std::this_thread::sleep_for(20ms);
            --atOnce;
        }));
    for (auto& call : calls) call.get();
    EXPECT_EQ(opened.load(), 2);
    EXPECT_LE(most.load(), 2);
    const auto figures = pool.figures();
    EXPECT_EQ(figures.open, 2u);
    EXPECT_EQ(figures.inUse, 0u);
    EXPECT_GT(figures.waits, 0u);
}

TEST(ConnectionPool, AWaitBeyondItsBoundFailsAndADiscardedConnectionMakesRoom)
{
    bool tooLong = false;
    Pool<Item> pool([] { return std::make_unique<Item>(Item{1}); }, PoolLimits{1, 1, 50ms},
                    [&](const PoolLimits&) { tooLong = true; });
    {
        auto held = pool.acquire();
        EXPECT_THROW(pool.acquire(), std::exception);
        EXPECT_TRUE(tooLong);
        held.discard();
    }
    EXPECT_EQ(pool.figures().open, 0u);
    EXPECT_NO_THROW(pool.acquire()) << "a discarded connection no longer counts";
}

// Dropping the idle connections closes them and frees their places; one lent out stays lent.
TEST(ConnectionPool, DroppingTheIdleOnesLeavesTheLentOneAndMakesRoom)
{
    std::atomic<int> opened{0};
    Pool<Item> pool([&] { return std::make_unique<Item>(Item{++opened}); }, PoolLimits{4, 3, 50ms});
    {
        auto a = pool.acquire();
        auto b = pool.acquire();
        auto c = pool.acquire();
    }
    auto lent = pool.acquire();
    pool.discardIdle();
    EXPECT_EQ(pool.figures().open, 1u);
    auto fresh = pool.acquire();
    EXPECT_EQ(fresh->id, 4) << "a new connection, not one opened before";
}

// The database refuses a second connection for want of room: the second call waits for the
// first one's connection instead of failing.
TEST(ConnectionPool, NoRoomAtTheServerIsAWaitForOneOfOurs)
{
    std::atomic<int> opened{0};
    Pool<Item> pool(
        [&]() -> std::unique_ptr<Item> {
            if (opened >= 1) throw NoRoomForConnection("sorry, too many clients already");
            return std::make_unique<Item>(Item{++opened});
        },
        PoolLimits{4, 4, 2000ms});
    auto first = std::make_unique<Pool<Item>::Lease>(pool.acquire());
    auto second = std::async(std::launch::async, [&] { return (*pool.acquire()).id; });
    std::this_thread::sleep_for(50ms);
    first.reset();
    EXPECT_EQ(second.get(), 1) << "the second call got the first one's connection";
    EXPECT_EQ(opened.load(), 1);
}

TEST(ConnectionPool, NoRoomAndNothingOfOursToWaitForTriesAgainUntilTheBound)
{
    std::atomic<int> tries{0};
    Pool<Item> pool(
        [&]() -> std::unique_ptr<Item> {
            if (++tries < 3) throw NoRoomForConnection("too many clients");
            return std::make_unique<Item>(Item{7});
        },
        PoolLimits{4, 4, 2000ms});
    EXPECT_EQ((*pool.acquire()).id, 7);
    EXPECT_EQ(tries.load(), 3);
}

}  // namespace
