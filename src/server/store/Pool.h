#pragma once
// A pool of connections: calls borrow one and give it back, so threads never share a
// connection and busy servers do not open one per call. Bounded, it never holds more than
// its size open: a call finding them all lent out waits a bounded time for one.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace velquora::store {

// Thrown by a pool's open function when the server has no room for another connection now
// (PostgreSQL's "too many clients"): the pool then waits for one of its own to come back
// rather than failing the call.
class NoRoomForConnection : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PoolLimits {
    std::size_t idle = 32;  // kept open between calls
    std::size_t most = 0;   // open at once, lent or idle; 0: no bound
    // Longest a call waits for a connection when all are lent out (with most set).
    std::chrono::milliseconds wait{5'000};
};

struct PoolFigures {
    std::size_t open = 0;     // lent out and idle
    std::size_t inUse = 0;    // lent out
    std::size_t size = 0;     // the bound; 0: none
    std::uint64_t waits = 0;  // calls that had to wait for a connection, since start
    std::size_t waiting = 0;  // calls waiting now
};

// Time this thread spent waiting for and holding pooled connections: the store's share of
// a request, for the debug log. Read and reset it with takeStoreTime().
inline thread_local std::chrono::steady_clock::duration storeTimeOnThisThread{};

inline std::chrono::microseconds takeStoreTime()
{
    const auto spent = std::chrono::duration_cast<std::chrono::microseconds>(storeTimeOnThisThread);
    storeTimeOnThisThread = {};
    return spent;
}

template <class T>
class Pool {
public:
    // tooLong: what a call throws when no connection came back within the wait.
    Pool(std::function<std::unique_ptr<T>()> open, PoolLimits limits,
         std::function<void(const PoolLimits&)> tooLong = nullptr)
        : open_(std::move(open)), limits_(limits), tooLong_(std::move(tooLong))
    {
    }
    Pool(std::function<std::unique_ptr<T>()> open, std::size_t maxIdle)
        : Pool(std::move(open), PoolLimits{maxIdle, 0, {}})
    {
    }

    class Lease {
    public:
        Lease(Pool& pool, std::unique_ptr<T> item,
              std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now())
            : pool_(&pool), item_(std::move(item)), since_(since)
        {
        }
        ~Lease()
        {
            if (!pool_) return;
            storeTimeOnThisThread += std::chrono::steady_clock::now() - since_;
            pool_->giveBack(std::move(item_));
        }
        Lease(Lease&& other) noexcept
            : pool_(other.pool_), item_(std::move(other.item_)), since_(other.since_)
        {
            other.pool_ = nullptr;
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Lease& operator=(Lease&&) = delete;
        T& operator*() const { return *item_; }
        T* operator->() const { return item_.get(); }
        // A connection left in an unknown state is closed rather than given back.
        void discard() { item_.reset(); }

    private:
        Pool* pool_;
        std::unique_ptr<T> item_;
        std::chrono::steady_clock::time_point since_;
    };

    Lease acquire()
    {
        const auto since = std::chrono::steady_clock::now();
        std::unique_lock lock(mutex_);
        const auto until = since + limits_.wait;
        bool counted = false;
        for (;;) {
            if (!idle_.empty()) {
                auto item = std::move(idle_.back());
                idle_.pop_back();
                ++inUse_;
                return Lease(*this, std::move(item), since);
            }
            if (!full()) {
                ++opened_;
                ++inUse_;
                lock.unlock();
                try {
                    return Lease(*this, open_(), since);
                } catch (const NoRoomForConnection&) {
                    lock.lock();
                    --opened_;
                    --inUse_;
                    // No room at the server, and none of ours to wait for: try again shortly.
                    roomless_ = true;
                    roomlessAt_ = std::chrono::steady_clock::now();
                    if (opened_ == 0) {
                        if (!waitFor(lock, until, counted, std::chrono::milliseconds(50))) timedOut(lock);
                        continue;
                    }
                } catch (...) {
                    lock.lock();
                    --opened_;
                    --inUse_;
                    lock.unlock();
                    returned_.notify_one();
                    throw;
                }
            }
            if (!waitFor(lock, until, counted, limits_.wait)) timedOut(lock);
        }
    }

    // Closes every idle connection: once one is found lost (the server restarted), the rest
    // opened before are lost too, and each would fail a call of its own.
    void discardIdle()
    {
        std::vector<std::unique_ptr<T>> lost;
        {
            std::lock_guard lock(mutex_);
            lost.swap(idle_);
            opened_ -= lost.size();
            roomless_ = false;
        }
        returned_.notify_all();
    }

    PoolFigures figures() const
    {
        std::lock_guard lock(mutex_);
        return PoolFigures{opened_, inUse_, limits_.most, waits_, waiting_};
    }

private:
    // After the server refused a connection for want of room, the pool makes do with what
    // it has this long before it tries to open another.
    static constexpr std::chrono::seconds kRoomlessFor{1};

    // Bounded by the size, or by what the server would take when it last refused one.
    bool full() const
    {
        return (limits_.most != 0 && opened_ >= limits_.most) ||
               (roomless_ && opened_ > 0 && std::chrono::steady_clock::now() - roomlessAt_ < kRoomlessFor);
    }

    // false once the deadline has passed.
    bool waitFor(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point until,
                 bool& counted, std::chrono::milliseconds atMost)
    {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) return false;
        if (!counted) {
            counted = true;
            ++waits_;
        }
        ++waiting_;
        returned_.wait_until(lock, std::min(until, now + atMost));
        --waiting_;
        return true;
    }

    [[noreturn]] void timedOut(std::unique_lock<std::mutex>& lock)
    {
        lock.unlock();
        if (tooLong_) tooLong_(limits_);
        throw std::runtime_error("no connection came free in time");
    }

    void giveBack(std::unique_ptr<T> item)
    {
        {
            std::lock_guard lock(mutex_);
            --inUse_;
            if (item && idle_.size() < limits_.idle) {
                idle_.push_back(std::move(item));
            } else {
                --opened_;
                // A connection closed makes room at the server again.
                roomless_ = false;
            }
        }
        returned_.notify_one();
    }

    std::function<std::unique_ptr<T>()> open_;
    PoolLimits limits_;
    std::function<void(const PoolLimits&)> tooLong_;
    mutable std::mutex mutex_;
    std::condition_variable returned_;
    std::vector<std::unique_ptr<T>> idle_;
    std::size_t opened_ = 0;
    std::size_t inUse_ = 0;
    std::size_t waiting_ = 0;
    std::uint64_t waits_ = 0;
    bool roomless_ = false;
    std::chrono::steady_clock::time_point roomlessAt_{};
};

}  // namespace velquora::store
