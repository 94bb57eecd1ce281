#pragma once
// The connections of the process, by the non-zero 32-bit handles the C functions hand out.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "dvk/transport/Transport.h"

namespace dvk {

// Safe to use from any thread. find() hands out a shared owner, so a call in flight keeps
// its connection alive even when another thread closes the handle meanwhile.
class HandleTable {
public:
    using Connection = std::shared_ptr<transport::Transport>;

    // firstHandle is the first one handed out (positive); tests start near the wrap.
    explicit HandleTable(std::size_t capacity = 65536, int32_t firstHandle = 1)
        : capacity_(capacity), next_(firstHandle > 0 ? firstHandle : 1)
    {
    }

    // A positive handle not in use. Handles are not reused until the counter wraps, so a stale
    // handle rarely names a newer connection. Throws dvk::Error when the table is full.
    int32_t add(Connection connection);
    // nullptr for 0, an unknown or a closed handle.
    Connection find(int32_t handle) const;
    // Takes the connection out of the table; the caller lets it go outside the lock.
    // nullptr when there was none: closing twice is harmless.
    Connection remove(int32_t handle);
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<int32_t, Connection> connections_;
    std::size_t capacity_;
    int32_t next_;
};

}  // namespace dvk
