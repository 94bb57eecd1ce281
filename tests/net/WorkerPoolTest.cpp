// The worker pool's shares: one user's burst holds at most its share of the workers, waits
// in its own line, and never stands in front of another user's request.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "server/http/WorkerPool.h"

namespace {

using velquora::http::Admission;
using velquora::http::JobOwner;
using velquora::http::PoolShares;
using velquora::http::WorkerPool;
using namespace std::chrono_literals;

// Jobs that hold their worker until released, and a record of who started, in order.
class Gate {
public:
    std::function<void()> job(std::string who)
    {
        return [this, who = std::move(who)] {
            std::unique_lock lock(mutex_);
            started_.push_back(who);
            changed_.notify_all();
            changed_.wait(lock, [this] { return open_; });
        };
    }
    void open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Waits (bounded) until `count` jobs have started; returns who started, in order.
    std::vector<std::string> startedOnce(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 5s, [&] { return started_.size() >= count; });
        return started_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> started_;
    bool open_ = false;
};

TEST(WorkerPool, AUsersBurstLeavesTheOtherWorkersToOtherUsers)
{
    Gate gate;
    {
        WorkerPool pool(4, 256);
        EXPECT_EQ(pool.perUser(), 1u) << "a quarter of four workers";
        for (int i = 0; i < 12; ++i)
            ASSERT_EQ(pool.trySubmit({"heavy", "10.0.0.1"}, gate.job("heavy")), Admission::Accepted);
        ASSERT_EQ(pool.trySubmit({"light", "10.0.0.2"}, gate.job("light")), Admission::Accepted);
        ASSERT_EQ(pool.trySubmit({"other", "10.0.0.1"}, gate.job("other")), Admission::Accepted);
        const auto started = gate.startedOnce(3);
        ASSERT_EQ(started.size(), 3u);
        EXPECT_EQ(std::count(started.begin(), started.end(), "heavy"), 1) << "heavy holds its one worker";
        EXPECT_EQ(std::count(started.begin(), started.end(), "light"), 1);
        EXPECT_EQ(std::count(started.begin(), started.end(), "other"), 1);
        EXPECT_EQ(pool.busy(), 3u) << "the fourth worker waits for a user under its share";
        EXPECT_EQ(pool.queued(), 11u);
        gate.open();
        EXPECT_EQ(gate.startedOnce(14).size(), 14u) << "the waiting line is served once the share frees";
    }
}

TEST(WorkerPool, LinesAreBoundedPerUserAndPerAddress)
{
    struct Row {
        const char* name;
        std::size_t queueLimit;
        PoolShares shares;
        std::vector<JobOwner> sent;  // in order; all but the last are accepted
        Admission last;
    };
    const Row rows[] = {
        {"a user's line is full",
         100,
         {1, 2, 2, 100},
         {{"u", "a"}, {"u", "a"}, {"u", "b"}, {"u", "c"}},
         Admission::OverShare},
        {"an address's line is full, whatever the names",
         100,
         {1, 1, 100, 2},
         {{"u1", "a"}, {"u2", "a"}, {"u3", "a"}, {"u4", "a"}},
         Admission::OverShare},
        {"an unknown user is its address",
         100,
         {1, 4, 1, 100},
         {{"", "a"}, {"", "a"}, {"", "a"}},
         Admission::OverShare},
        {"unknown users of two addresses have lines of their own",
         100,
         {1, 4, 1, 100},
         {{"", "a"}, {"", "a"}, {"", "b"}},
         Admission::Accepted},
        {"the whole queue is full",
         1,
         {4, 4, 100, 100},
         {{"u1", "a"}, {"u2", "b"}, {"u3", "c"}, {"u4", "d"}},
         Admission::Full},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Gate gate;
        WorkerPool pool(2, row.queueLimit, row.shares);
        for (std::size_t i = 0; i + 1 < row.sent.size(); ++i)
            ASSERT_EQ(pool.trySubmit(row.sent[i], gate.job(row.sent[i].user)), Admission::Accepted) << i;
        EXPECT_EQ(pool.trySubmit(row.sent.back(), gate.job(row.sent.back().user)), row.last);
        gate.open();
    }
}

TEST(WorkerPool, WaitingUsersAreServedInTurn)
{
    Gate gate;
    std::vector<std::string> order;
    {
        WorkerPool pool(1, 256);
        ASSERT_EQ(pool.trySubmit({"first", "a"}, gate.job("first")), Admission::Accepted);
        ASSERT_EQ(gate.startedOnce(1).size(), 1u);
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(pool.trySubmit({"heavy", "a"}, gate.job("heavy")), Admission::Accepted);
        ASSERT_EQ(pool.trySubmit({"light", "b"}, gate.job("light")), Admission::Accepted);
        gate.open();
        order = gate.startedOnce(5);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"first", "heavy", "light", "heavy", "heavy"}));
}

TEST(WorkerPool, DroppedJobsFreeTheirShare)
{
    Gate gate;
    WorkerPool pool(1, 256, {1, 1, 1, 100});
    ASSERT_EQ(pool.trySubmit({"u", "a"}, gate.job("u")), Admission::Accepted);
    ASSERT_EQ(gate.startedOnce(1).size(), 1u);
    ASSERT_EQ(pool.trySubmit({"u", "a"}, gate.job("u")), Admission::Accepted);
    EXPECT_EQ(pool.trySubmit({"u", "a"}, gate.job("u")), Admission::OverShare);
    pool.dropQueued();
    EXPECT_EQ(pool.queued(), 0u);
    EXPECT_EQ(pool.trySubmit({"u", "a"}, gate.job("u")), Admission::Accepted) << "the line is empty again";
    gate.open();
}

}  // namespace
