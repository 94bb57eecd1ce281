/*
 * Keeps a record for each user name of recent failures, guesses under way and the current lock. A
 * login calls begin first and, when that returns zero, ends with exactly one of failed, succeeded
 * or abandoned, which takes the guess off the count. All records share one mutex, and callers pass
 * in the time.
 */
#include "server/engine/LoginThrottle.h"

#include <algorithm>

namespace velquora::engine {

namespace {

// Names longer than any user name are still throttled, under their first bytes.
constexpr std::size_t kKeyBytes = 256;

// Names that agree in their first 256 bytes share one record.
std::string keyOf(std::string_view user)
{
    return std::string(user.substr(0, kKeyBytes));
}

}  // namespace

LoginThrottle::LoginThrottle(ThrottlePolicy policy) : policy_(policy) {}

std::chrono::seconds LoginThrottle::waitFor(std::string_view user, TimePoint now)
{
    std::lock_guard lock(mutex_);
    auto found = records_.find(keyOf(user));
    if (found == records_.end() || found->second.lockedUntil <= now) return std::chrono::seconds::zero();
    auto left = found->second.lockedUntil - now;
    // Rounding up matters: 200 ms left must give one second, as zero would mean the name may try.
    return std::chrono::ceil<std::chrono::seconds>(left);
}

std::chrono::seconds LoginThrottle::begin(std::string_view user, TimePoint now)
{
    std::lock_guard lock(mutex_);
    std::string key = keyOf(user);
    // Room is made before the record is inserted, so the new record cannot be the one evicted.
    if (records_.find(key) == records_.end() && records_.size() >= policy_.maxTracked) makeRoom(now);
    Record& record = records_[key];
    if (record.lockedUntil > now) return std::chrono::ceil<std::chrono::seconds>(record.lockedUntil - now);
    std::erase_if(record.recent, [&](TimePoint t) { return t + policy_.window <= now; });
    // With five failures allowed, three recent ones and two guesses under way already refuse a
    // sixth guess.
    if (static_cast<int>(record.recent.size()) + record.underWay >= policy_.maxFailures)
        return std::chrono::seconds(1);
    record.underWay += 1;
    return std::chrono::seconds::zero();
}

void LoginThrottle::finish(Record& record)
{
    // The record may have been evicted and made anew since the guess began, so the count can
    // already be zero.
    if (record.underWay > 0) record.underWay -= 1;
}

void LoginThrottle::abandoned(std::string_view user)
{
    std::lock_guard lock(mutex_);
    auto found = records_.find(keyOf(user));
    if (found != records_.end()) finish(found->second);
}

void LoginThrottle::failed(std::string_view user, TimePoint now)
{
    std::lock_guard lock(mutex_);
    std::string key = keyOf(user);
    if (records_.find(key) == records_.end() && records_.size() >= policy_.maxTracked) makeRoom(now);
    Record& record = records_[key];
    finish(record);
    if (record.lastFailure + policy_.forgetAfter < now) record.lockouts = 0;
    record.lastFailure = now;
    std::erase_if(record.recent, [&](TimePoint t) { return t + policy_.window <= now; });
    record.recent.push_back(now);
    if (static_cast<int>(record.recent.size()) < policy_.maxFailures) return;
    auto delay = policy_.firstDelay;
    // The defaults give 30, 60, 120, 240 and 480 seconds, then 900, since 960 is capped. Stopping
    // at the maximum also keeps the doubling from overflowing after many lockouts.
    for (int i = 0; i < record.lockouts && delay < policy_.maxDelay; ++i) delay *= 2;
    record.lockedUntil = now + std::min(delay, policy_.maxDelay);
    record.lockouts += 1;
    // The failures that caused this lock are spent; the next lock needs a full new run.
    record.recent.clear();
}

void LoginThrottle::succeeded(std::string_view user)
{
    std::lock_guard lock(mutex_);
    auto found = records_.find(keyOf(user));
    if (found == records_.end()) return;
    Record& record = found->second;
    finish(record);
    // Other guesses still under way keep counting.
    if (record.underWay == 0)
        records_.erase(found);
    else
        record = Record{{}, {}, {}, 0, record.underWay};
}

// Forget names that are neither locked nor inside the window; when every tracked name is
// locked, the one whose lock ends first makes way.
void LoginThrottle::makeRoom(TimePoint now)
{
    std::erase_if(records_, [&](const auto& item) {
        const Record& r = item.second;
        return r.underWay == 0 && r.lockedUntil <= now && r.lastFailure + policy_.window <= now;
    });
    if (records_.size() < policy_.maxTracked) return;
    // A name that was never locked still holds the clock's epoch here, so it goes before any
    // locked one.
    auto soonest = std::min_element(records_.begin(), records_.end(), [](const auto& a, const auto& b) {
        return a.second.lockedUntil < b.second.lockedUntil;
    });
    records_.erase(soonest);
}

}  // namespace velquora::engine
