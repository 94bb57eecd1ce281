/*
 * Keeps the current wait, its end and the last reason under one mutex: failed() sets them, check()
 * throws from them, and succeeded() clears only the wait.
 */
#include "server/store/postgres/ReconnectBackoff.h"

#include <algorithm>

namespace velquora::store::postgres {

ReconnectBackoff::ReconnectBackoff(ReconnectDelays delays, std::function<Clock::time_point()> now)
    : delays_(delays), now_(std::move(now))
{
}

void ReconnectBackoff::check() const
{
    std::lock_guard lock(mutex_);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until_ - now_());
    if (wait_.count() == 0 || left.count() <= 0) return;
    throw StoreError(reason_ + " (trying again in " + std::to_string(left.count()) + " ms)");
}

void ReconnectBackoff::failed(const std::string& reason)
{
    std::lock_guard lock(mutex_);
    // With the default delays the waits run 100, 200, 400, 800, 1600 and then 2000 ms; the next
    // line also bounds a first delay longer than longest.
    wait_ = wait_.count() == 0 ? delays_.first : std::min(wait_ * 2, delays_.longest);
    wait_ = std::min(wait_, delays_.longest);
    until_ = now_() + wait_;
    reason_ = reason;
}

void ReconnectBackoff::succeeded()
{
    std::lock_guard lock(mutex_);
    wait_ = std::chrono::milliseconds(0);
}

}  // namespace velquora::store::postgres
