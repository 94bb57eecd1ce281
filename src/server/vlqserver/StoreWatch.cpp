/*
 * Looks at the store on a timer and keeps the result in problem_ and up_, which readers consult
 * instead of the store. The constructor makes the first look before it starts the thread; the
 * destructor wakes and joins that thread. problem() joins two signals: what look() last found, and
 * a recent writeFailed(), which leaves up_ as it is.
 */
#include "server/vlqserver/StoreWatch.h"

#include <cstdio>

#include "server/store/Store.h"

namespace velquora::vlqserver {

StoreWatch::StoreWatch(std::shared_ptr<store::Store> store, const http::ServerLog& log,
                       std::chrono::milliseconds every)
    : store_(std::move(store)), log_(log), every_(every)
{
    look();
    thread_ = std::thread([this] { run(); });
}

StoreWatch::~StoreWatch()
{
    {
        // Set under the mutex, so run() cannot test stopping_ and then miss the notify before it
        // sleeps.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

std::string StoreWatch::problem() const
{
    std::lock_guard lock(mutex_);
    if (problem_.empty() && writeFailed_ && std::chrono::steady_clock::now() - writeFailedAt_ < kWriteHold)
        return "the database cannot write";
    return problem_;
}

void StoreWatch::writeFailed()
{
    std::lock_guard lock(mutex_);
    // One line per run of failures: failures at 0, 6 and 12 s log once, as each restarts the 10 s;
    // the next at 22 s or later logs again.
    if (!writeFailed_ || std::chrono::steady_clock::now() - writeFailedAt_ >= kWriteHold)
        log_.event(http::LogLevel::Error, "a command could not write: /v1/ready fails for " +
                                              std::to_string(kWriteHold.count()) +
                                              " s from its last failure");
    writeFailed_ = true;
    writeFailedAt_ = std::chrono::steady_clock::now();
}

void StoreWatch::run()
{
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, every_, [this] { return stopping_; })) {
        // look() takes mutex_ itself and the mutex is not recursive, so holding it here would
        // deadlock.
        lock.unlock();
        look();
        lock.lock();
    }
}

void StoreWatch::look()
{
    std::string problem;
    std::string detail;
    try {
        if (!store_->hasSchema()) problem = detail = "the database has no Velquora tables";
    } catch (const store::StoreBusy&) {
        return;  // busy is not lost: what was seen last stands
    } catch (const std::exception& e) {
        problem = "the database cannot be reached or used";
        detail = e.what();
    }
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    const bool wasUp = problem_.empty();
    problem_ = problem;
    up_ = problem.empty();
    // Only a change of state is logged, so lostAt_ keeps the first failed look even when the kind
    // of problem changes later.
    if (wasUp && !problem.empty()) {
        lostAt_ = now;
        log_.event(http::LogLevel::Error, "database lost: " + detail);
    } else if (!wasUp && problem.empty()) {
        const double away = std::chrono::duration<double>(now - lostAt_).count();
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", away);
        log_.event(http::LogLevel::Info, std::string("database back after ") + seconds + " s");
    }
}

}  // namespace velquora::vlqserver
