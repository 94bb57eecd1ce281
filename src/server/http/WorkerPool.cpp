#include "server/http/WorkerPool.h"

namespace velquora::http {

WorkerPool::WorkerPool(unsigned workers, std::size_t queueLimit) : queueLimit_(queueLimit)
{
    threads_.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool()
{
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(queue_);
    }
    ready_.notify_all();
    dropped.clear();
    for (auto& thread : threads_) thread.join();
}

bool WorkerPool::trySubmit(std::function<void()> job)
{
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        // A free worker takes the job at once; only jobs that must wait count against the queue.
        const std::size_t idle = threads_.size() - busy_;
        if (queue_.size() >= idle + queueLimit_) return false;
        queue_.push_back(std::move(job));
    }
    ready_.notify_one();
    return true;
}

void WorkerPool::dropQueued()
{
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(queue_);
    }
}

std::size_t WorkerPool::busy() const
{
    std::lock_guard lock(mutex_);
    return busy_;
}

std::size_t WorkerPool::queued() const
{
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void WorkerPool::work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        std::function<void()> job = std::move(queue_.front());
        queue_.pop_front();
        ++busy_;
        lock.unlock();
        job();
        job = nullptr;  // whatever the job holds is let go outside the lock
        lock.lock();
        --busy_;
    }
}

}  // namespace velquora::http
