#pragma once
// Interrupts a running statement when its deadline passes, from a thread of its own: the
// progress handler only looks at the clock between steps of the statement, and
// sqlite3_interrupt() also reaches work the handler never sees (sorting, for one). A
// statement may also carry a cancel flag, which the timer looks at a few times a second.
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

namespace velquora::store::sqlite {

class InterruptTimer {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

private:
    struct Entry {
        TimePoint deadline;
        sqlite3* db;
        const std::atomic<bool>* cancelled;  // may be null
        bool interrupted = false;
    };

public:
    InterruptTimer();
    ~InterruptTimer();
    InterruptTimer(const InterruptTimer&) = delete;
    InterruptTimer& operator=(const InterruptTimer&) = delete;

    // Watches one connection while it runs a statement; once destroyed, the timer no
    // longer touches the connection.
    class Watch {
    public:
        Watch(InterruptTimer& timer, sqlite3* db, TimePoint deadline,
              const std::atomic<bool>* cancelled = nullptr);
        ~Watch();
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

    private:
        InterruptTimer& timer_;
        std::list<Entry>::iterator entry_;
    };

private:
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::list<Entry> watched_;  // a few entries: one per statement running
    // When the thread wakes next on its own: a statement due later needs no wake-up call.
    TimePoint wakesAt_ = TimePoint::max();
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace velquora::store::sqlite
