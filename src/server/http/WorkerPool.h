#pragma once
// The engine's workers: a fixed set of threads and bounded queues in front of them. Each job
// has an owner (the user it claims to come from, and its address); an owner holds at most a
// share of the workers, and its further jobs wait in its own queue, taken in turn with the
// other owners' so one user's burst never stands in front of another user's request. A job
// that finds its queue full is refused at once: a burst costs a quick 503, never memory.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velquora::http {

// Who a job is for. Two jobs with the same user share that user's workers and queue.
struct JobOwner {
    std::string user;     // empty: unknown (no credentials); the address stands for it
    std::string address;  // the client's address
};

// How much of the pool one owner may hold. Zero counts mean "the default".
struct PoolShares {
    std::size_t perUser = 0;         // workers one user runs at once (0: a quarter, at least 1)
    std::size_t perAddress = 0;      // workers one address runs at once (0: half, at least 1)
    std::size_t userQueue = 32;      // jobs of one user waiting
    std::size_t addressQueue = 128;  // jobs of one address waiting
};

enum class Admission {
    Accepted,
    Full,       // the whole queue is full, or the pool is stopping
    OverShare,  // this user or address already has as many jobs waiting as allowed
};

class WorkerPool {
public:
    WorkerPool(unsigned workers, std::size_t queueLimit, PoolShares shares = {});
    // Runs the jobs already started, drops those still queued, joins the threads.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    Admission trySubmit(const JobOwner& owner, std::function<void()> job);
    // Drops the queued jobs (their owners learn it by the job's destruction).
    void dropQueued();

    unsigned size() const { return static_cast<unsigned>(threads_.size()); }
    std::size_t perUser() const { return perUser_; }
    std::size_t perAddress() const { return perAddress_; }
    std::size_t busy() const;
    std::size_t queued() const;

private:
    struct Load {
        std::size_t running = 0;
        std::size_t waiting = 0;
    };
    struct Job {
        std::function<void()> run;
        std::string address;
    };
    // One user's waiting jobs, in the order they came.
    struct Line {
        std::string user;
        std::deque<Job> jobs;
    };

    void work();
    // The next job a worker may take, round-robin over the users; false when every waiting
    // job belongs to a user or address already at its share. Called under the lock.
    bool takeNext(Job& job, std::string& user);
    void finished(const std::string& user, const std::string& address);
    static void release(std::map<std::string, Load>& loads, const std::string& key);

    const std::size_t queueLimit_;
    const std::size_t perUser_;
    const std::size_t perAddress_;
    const std::size_t userQueue_;
    const std::size_t addressQueue_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Line> lines_;  // users with waiting jobs; the front is served next
    std::map<std::string, Load> users_;
    std::map<std::string, Load> addresses_;
    std::size_t waiting_ = 0;
    std::size_t busy_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace velquora::http
