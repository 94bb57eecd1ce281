#include "server/engine/HashQueue.h"

#include <algorithm>

namespace velquora::engine {

HashQueue::HashQueue(HashQueueLimits limits) : limits_(limits)
{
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
    if (running_ >= limits_.running && waiting_ >= limits_.waiting) return std::nullopt;
    if (!key.empty()) ++perAddress_[key];
    if (running_ >= limits_.running) {
        ++waiting_;
        turn_.wait(lock, [&] { return running_ < limits_.running; });
        --waiting_;
    }
    ++running_;
    return std::optional<Ticket>(std::in_place, *this, std::move(key));
}

void HashQueue::leave(const std::string& address)
{
    {
        std::lock_guard lock(mutex_);
        --running_;
        if (!address.empty()) {
            auto found = perAddress_.find(address);
            if (found != perAddress_.end() && --found->second == 0) perAddress_.erase(found);
        }
    }
    turn_.notify_one();
}

}  // namespace velquora::engine
