#include "server/store/sqlite/InterruptTimer.h"

#include <algorithm>

namespace velquora::store::sqlite {

namespace {

constexpr std::chrono::seconds kLongestSleep{1};
// How often a statement's cancel flag is looked at while one is watched.
constexpr std::chrono::milliseconds kCancelPoll{100};

}  // namespace

InterruptTimer::InterruptTimer() : thread_([this] { run(); }) {}

InterruptTimer::~InterruptTimer()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_one();
    thread_.join();
}

InterruptTimer::Watch::Watch(InterruptTimer& timer, sqlite3* db, TimePoint deadline,
                             const std::atomic<bool>* cancelled)
    : timer_(timer)
{
    bool sooner = false;
    {
        std::lock_guard lock(timer_.mutex_);
        entry_ = timer_.watched_.insert(timer_.watched_.end(), Entry{deadline, db, cancelled});
        const TimePoint due =
            cancelled ? std::min(deadline, std::chrono::steady_clock::now() + kCancelPoll) : deadline;
        sooner = due < timer_.wakesAt_;
    }
    if (sooner) timer_.changed_.notify_one();
}

InterruptTimer::Watch::~Watch()
{
    // Under the lock: once this returns, no interrupt for this statement is under way.
    std::lock_guard lock(timer_.mutex_);
    timer_.watched_.erase(entry_);
}

void InterruptTimer::run()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const TimePoint now = std::chrono::steady_clock::now();
        auto next = watched_.end();
        bool polling = false;
        for (auto entry = watched_.begin(); entry != watched_.end(); ++entry) {
            if (entry->interrupted) continue;
            if (entry->cancelled && entry->cancelled->load()) {
                // A cancelled statement is due now, whatever its deadline.
                entry->deadline = now;
            }
            polling = polling || entry->cancelled != nullptr;
            if (next == watched_.end() || entry->deadline < next->deadline) next = entry;
        }
        if (next == watched_.end() || now < next->deadline) {
            // Awake at least once a second, so that statements with the usual long limits
            // start without waking this thread; more often while a cancel flag is watched.
            wakesAt_ = now + (polling ? kCancelPoll : std::chrono::milliseconds(kLongestSleep));
            if (next != watched_.end() && next->deadline < wakesAt_) wakesAt_ = next->deadline;
            changed_.wait_until(lock, wakesAt_);
            wakesAt_ = TimePoint::min();
        } else {
            sqlite3_interrupt(next->db);
            next->interrupted = true;
        }
    }
}

}  // namespace velquora::store::sqlite
