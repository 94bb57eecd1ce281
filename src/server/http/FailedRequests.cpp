/*
 * Limits failures per address with token buckets. failed() takes a token, time puts tokens back up
 * to the burst, and waitFor() reports a wait when less than one is left, without taking any
 * itself. Both go through refilled(), which brings a bucket up to date and must be called with
 * mutex_ held, as must any use of the reference it returns.
 */
#include "server/http/FailedRequests.h"

#include <algorithm>
#include <cmath>

namespace velquora::http {

// With a burst below 1 a bucket could never hold a whole token, and its address would be refused
// for good.
FailedRequests::FailedRequests(double perSecond, double burst, std::size_t addresses)
    : perSecond_(perSecond), burst_(std::max(1.0, burst)), addresses_(std::max<std::size_t>(1, addresses))
{
}

FailedRequests::Bucket& FailedRequests::refilled(const std::string& address, Clock::time_point now)
{
    auto found = buckets_.find(address);
    if (found == buckets_.end()) {
        if (buckets_.size() >= addresses_) {
            // Full: the addresses that have waited their fill again are forgotten; if none
            // has, all are (a flood of addresses must not grow this without bound).
            for (auto it = buckets_.begin(); it != buckets_.end();) {
                const double seconds = std::chrono::duration<double>(now - it->second.at).count();
                // A bucket that would be full by now equals a new one, so forgetting it changes
                // nothing for its address.
                it = it->second.tokens + seconds * perSecond_ >= burst_ ? buckets_.erase(it) : std::next(it);
            }
            if (buckets_.size() >= addresses_) buckets_.clear();
        }
        found = buckets_.emplace(address, Bucket{burst_, now}).first;
    }
    Bucket& bucket = found->second;
    const double seconds = std::chrono::duration<double>(now - bucket.at).count();
    // A time earlier than the stored one adds nothing, rather than taking tokens away.
    bucket.tokens = std::min(burst_, bucket.tokens + std::max(0.0, seconds) * perSecond_);
    bucket.at = now;
    return bucket;
}

std::optional<std::chrono::seconds> FailedRequests::waitFor(const std::string& address, Clock::time_point now)
{
    if (perSecond_ <= 0) return std::nullopt;
    std::lock_guard lock(mutex_);
    // Looked up first so that merely asking neither creates a bucket nor sets off the clearing of
    // a full table.
    const auto found = buckets_.find(address);
    if (found == buckets_.end()) return std::nullopt;
    const Bucket& bucket = refilled(address, now);
    if (bucket.tokens >= 1) return std::nullopt;
    // Rounded up so the token is there after the wait: at 0.5 a second with 0.25 left, 0.75 / 0.5
    // = 1.5 becomes 2 seconds.
    return std::chrono::seconds(static_cast<long long>(std::ceil((1 - bucket.tokens) / perSecond_)));
}

void FailedRequests::failed(const std::string& address, Clock::time_point now)
{
    if (perSecond_ <= 0) return;
    std::lock_guard lock(mutex_);
    Bucket& bucket = refilled(address, now);
    // Stopping at zero keeps the wait to the time one token takes, however many failures came
    // before.
    bucket.tokens = std::max(0.0, bucket.tokens - 1);
}

bool failsUnauthenticated(int status)
{
    return status == 400 || status == 401 || status == 431 || status == 413;
}

}  // namespace velquora::http
