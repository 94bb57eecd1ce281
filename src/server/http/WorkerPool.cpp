#include "server/http/WorkerPool.h"

#include <algorithm>

namespace velquora::http {

namespace {

std::size_t shareOf(std::size_t asked, unsigned workers, unsigned divisor)
{
    const std::size_t all = std::max(1u, workers);
    if (asked != 0) return std::min(asked, all);
    return std::max<std::size_t>(1, all / divisor);
}

// Workers an owner may still take: its waiting jobs up to this many are about to run, not
// waiting in its line (counted so, a job a worker has not picked up yet is never missed).
std::size_t freeOf(const auto& load, std::size_t share)
{
    return share - std::min(load.running, share);
}

}  // namespace

WorkerPool::WorkerPool(unsigned workers, std::size_t queueLimit, PoolShares shares)
    : queueLimit_(queueLimit),
      perUser_(shareOf(shares.perUser, workers, 4)),
      perAddress_(shareOf(shares.perAddress, workers, 2)),
      userQueue_(shares.userQueue),
      addressQueue_(shares.addressQueue)
{
    threads_.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool()
{
    std::deque<Line> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(lines_);
    }
    ready_.notify_all();
    dropped.clear();
    for (auto& thread : threads_) thread.join();
}

Admission WorkerPool::trySubmit(const JobOwner& owner, std::function<void()> job)
{
    // An unknown user is its address: requests without credentials share one line per address.
    const std::string user = owner.user.empty() ? "\n" + owner.address : owner.user;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return Admission::Full;
        // A free worker takes the job at once; only jobs that must wait count against the queue.
        const std::size_t idle = threads_.size() - busy_;
        if (waiting_ >= idle + queueLimit_) return Admission::Full;
        Load& mine = users_[user];
        Load& place = addresses_[owner.address];
        if (mine.waiting >= userQueue_ + freeOf(mine, perUser_) ||
            place.waiting >= addressQueue_ + freeOf(place, perAddress_)) {
            release(users_, user);
            release(addresses_, owner.address);
            return Admission::OverShare;
        }
        ++mine.waiting;
        ++place.waiting;
        ++waiting_;
        auto line = std::find_if(lines_.begin(), lines_.end(), [&](const Line& l) { return l.user == user; });
        if (line == lines_.end()) line = lines_.insert(lines_.end(), Line{user, {}});
        line->jobs.push_back(Job{std::move(job), owner.address});
    }
    ready_.notify_one();
    return Admission::Accepted;
}

void WorkerPool::release(std::map<std::string, Load>& loads, const std::string& key)
{
    auto found = loads.find(key);
    if (found != loads.end() && found->second.running == 0 && found->second.waiting == 0) loads.erase(found);
}

void WorkerPool::dropQueued()
{
    std::deque<Line> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(lines_);
        for (const Line& line : dropped) {
            for (const Job& job : line.jobs) {
                --users_[line.user].waiting;
                --addresses_[job.address].waiting;
                release(users_, line.user);
                release(addresses_, job.address);
            }
        }
        waiting_ = 0;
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
    return waiting_;
}

bool WorkerPool::takeNext(Job& job, std::string& user)
{
    for (auto line = lines_.begin(); line != lines_.end(); ++line) {
        Load& mine = users_[line->user];
        if (mine.running >= perUser_) continue;
        // The user's first job whose address has a worker to spare.
        auto next = std::find_if(line->jobs.begin(), line->jobs.end(),
                                 [&](const Job& j) { return addresses_[j.address].running < perAddress_; });
        if (next == line->jobs.end()) continue;
        job = std::move(*next);
        line->jobs.erase(next);
        user = line->user;
        Load& place = addresses_[job.address];
        --mine.waiting;
        --place.waiting;
        ++mine.running;
        ++place.running;
        --waiting_;
        // Served: the user goes to the back of the round, or leaves it with nothing waiting.
        Line served = std::move(*line);
        lines_.erase(line);
        if (!served.jobs.empty()) lines_.push_back(std::move(served));
        return true;
    }
    return false;
}

void WorkerPool::finished(const std::string& user, const std::string& address)
{
    --users_[user].running;
    --addresses_[address].running;
    release(users_, user);
    release(addresses_, address);
}

void WorkerPool::work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        Job job;
        std::string user;
        ready_.wait(lock, [&] { return stopping_ || takeNext(job, user); });
        if (stopping_) {
            if (job.run) finished(user, job.address);
            return;
        }
        ++busy_;
        lock.unlock();
        job.run();
        job.run = nullptr;  // whatever the job holds is let go outside the lock
        lock.lock();
        --busy_;
        finished(user, job.address);
        // The share it held may let another worker take a job that had to wait.
        ready_.notify_one();
    }
}

}  // namespace velquora::http
