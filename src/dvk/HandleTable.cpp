/*
 * Keeps open connections under integer handles, with one mutex guarding both the map and the
 * counter. Callers get shared owners, so work on a connection happens outside the lock.
 */
#include "dvk/HandleTable.h"

#include <limits>
#include <utility>

#include "text/Error.h"

namespace dvk {

int32_t HandleTable::add(Connection connection)
{
    std::lock_guard lock(mutex_);
    if (connections_.size() >= capacity_) {
        throw Error(ErrorKind::Platform, "Too many open connections");
    }
    // The table is never full here, so the search ends within capacity_ + 1 steps.
    for (;;) {
        const int32_t handle = next_;
        // After 2147483647 comes 1, so 0 and negative numbers are never handed out.
        next_ = next_ == std::numeric_limits<int32_t>::max() ? 1 : next_ + 1;
        if (connections_.find(handle) == connections_.end()) {
            connections_.emplace(handle, std::move(connection));
            return handle;
        }
    }
}

HandleTable::Connection HandleTable::find(int32_t handle) const
{
    std::lock_guard lock(mutex_);
    const auto it = connections_.find(handle);
    return it == connections_.end() ? nullptr : it->second;
}

HandleTable::Connection HandleTable::remove(int32_t handle)
{
    std::lock_guard lock(mutex_);
    const auto it = connections_.find(handle);
    if (it == connections_.end()) {
        return nullptr;
    }
    // Moved out before the erase, so that the transport is not destroyed while the mutex is held.
    Connection connection = std::move(it->second);
    connections_.erase(it);
    return connection;
}

std::size_t HandleTable::size() const
{
    std::lock_guard lock(mutex_);
    return connections_.size();
}

}  // namespace dvk
