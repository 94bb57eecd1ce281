#pragma once
// The engine's workers: a fixed set of threads and a bounded queue in front of them. A job
// that finds the queue full is refused at once, so a burst costs a quick 503, never memory
// without bound.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velquora::http {

class WorkerPool {
public:
    WorkerPool(unsigned workers, std::size_t queueLimit);
    // Runs the jobs already started, drops those still queued, joins the threads.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // false when every worker is busy and the queue is full, or the pool is stopping.
    bool trySubmit(std::function<void()> job);
    // Drops the queued jobs (their owners learn it by the job's destruction).
    void dropQueued();

    unsigned size() const { return static_cast<unsigned>(threads_.size()); }
    std::size_t busy() const;
    std::size_t queued() const;

private:
    void work();

    const std::size_t queueLimit_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    std::size_t busy_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace velquora::http
