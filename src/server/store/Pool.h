#pragma once
// A small pool of idle connections: calls borrow one and give it back, so threads never
// share a connection and busy servers do not open one per call.
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace velquora::store {

template <class T>
class Pool {
public:
    Pool(std::function<std::unique_ptr<T>()> open, std::size_t maxIdle)
        : open_(std::move(open)), maxIdle_(maxIdle)
    {
    }

    class Lease {
    public:
        Lease(Pool& pool, std::unique_ptr<T> item) : pool_(&pool), item_(std::move(item)) {}
        ~Lease()
        {
            if (item_) pool_->giveBack(std::move(item_));
        }
        Lease(Lease&& other) noexcept : pool_(other.pool_), item_(std::move(other.item_)) {}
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
    };

    Lease acquire()
    {
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                auto item = std::move(idle_.back());
                idle_.pop_back();
                return Lease(*this, std::move(item));
            }
        }
        return Lease(*this, open_());
    }

private:
    void giveBack(std::unique_ptr<T> item)
    {
        std::lock_guard lock(mutex_);
        if (idle_.size() < maxIdle_) idle_.push_back(std::move(item));
    }

    std::function<std::unique_ptr<T>()> open_;
    std::size_t maxIdle_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<T>> idle_;
};

}  // namespace velquora::store
