/*
 * Hands out a bounded number of turns and lines up callers who find none free. Destroying a ticket
 * calls leave, which frees its turn and lets grant pass it to the next waiter. The counters, the
 * per-address tallies and the lines of waiters change together under one mutex.
 */
#include "server/engine/HashQueue.h"

#include <algorithm>

namespace velquora::engine {

HashQueue::HashQueue(HashQueueLimits limits) : limits_(limits)
{
    // With a bound of zero no waiter could ever be granted a turn.
    limits_.running = std::max<std::size_t>(1, limits_.running);
}

std::optional<HashQueue::Ticket> HashQueue::enter(std::string_view address)
{
    std::unique_lock lock(mutex_);
    std::string key(address);
    if (!key.empty()) {
        auto held = perAddress_.find(key);
        if ((held == perAddress_.end() ? 0 : held->second) >= limits_.perAddress) return std::nullopt;
    }
    // A newcomer also waits behind existing waiters, so it cannot overtake them.
    const bool mustWait = running_ >= limits_.running || waiting_ > 0;
    if (mustWait && waiting_ >= limits_.waiting) return std::nullopt;
    ++perAddress_[key];
    if (!mustWait) {
        ++running_;
        return std::optional<Ticket>(std::in_place, *this, std::move(key));
    }
    Waiter me;
    auto& line = waiters_[key];
    if (line.empty()) order_.push_back(key);
    line.push_back(&me);
    ++waiting_;
    // On a timeout the waiter is still in its line, because grant sets the flag and unlinks it
    // under the same mutex. It must unlink itself before its stack object goes away.
    if (!turn_.wait_for(lock, limits_.longestWait, [&] { return me.granted; })) {
        auto& mine = waiters_[key];
        mine.erase(std::find(mine.begin(), mine.end(), &me));
        if (mine.empty()) {
            waiters_.erase(key);
            order_.erase(std::find(order_.begin(), order_.end(), key));
        }
        --waiting_;
        forget(key);
        return std::nullopt;
    }
    return std::optional<Ticket>(std::in_place, *this, std::move(key));
}

void HashQueue::grant()
{
    bool any = false;
    while (running_ < limits_.running && !order_.empty()) {
        // An address rejoins at the back after each grant: with three waiters for A and one for B,
        // turns go A, B, A, A.
        std::string key = std::move(order_.front());
        order_.pop_front();
        auto line = waiters_.find(key);
        line->second.front()->granted = true;
        line->second.pop_front();
        --waiting_;
        ++running_;
        any = true;
        if (line->second.empty())
            waiters_.erase(line);
        else
            order_.push_back(std::move(key));
    }
    if (any) turn_.notify_all();
}

void HashQueue::forget(const std::string& address)
{
    auto found = perAddress_.find(address);
    if (found != perAddress_.end() && --found->second == 0) perAddress_.erase(found);
}

void HashQueue::leave(const std::string& address)
{
    std::lock_guard lock(mutex_);
    --running_;
    forget(address);
    grant();
}

std::size_t HashQueue::running() const
{
    std::lock_guard lock(mutex_);
    return running_;
}

std::size_t HashQueue::waiting() const
{
    std::lock_guard lock(mutex_);
    return waiting_;
}

}  // namespace velquora::engine
