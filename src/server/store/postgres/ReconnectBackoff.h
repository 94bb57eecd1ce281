#pragma once
// Spaces out new connections while the database server is unreachable: after a failed
// connect, calls fail at once with the last reason until the wait is over, and each further
// failure doubles the wait up to a bound. A restarting server is not hammered by every
// request, and a host that does not answer does not hold every worker for the connect
// timeout. The first success ends the waiting.
#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "server/store/Store.h"

namespace velquora::store::postgres {

struct ReconnectDelays {
    std::chrono::milliseconds first{100};
    std::chrono::milliseconds longest{2'000};
};

class ReconnectBackoff {
public:
    using Clock = std::chrono::steady_clock;
    explicit ReconnectBackoff(ReconnectDelays delays, std::function<Clock::time_point()> now = &Clock::now);

    // Throws StoreError naming the last failure while a wait is under way.
    void check() const;
    void failed(const std::string& reason);
    void succeeded();

private:
    ReconnectDelays delays_;
    std::function<Clock::time_point()> now_;
    mutable std::mutex mutex_;
    std::chrono::milliseconds wait_{0};
    Clock::time_point until_{};
    std::string reason_;
};

}  // namespace velquora::store::postgres
