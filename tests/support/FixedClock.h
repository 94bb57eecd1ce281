#pragma once
// A clock that stands still until the test moves it.
#include <atomic>
#include <chrono>

#include "server/engine/Clock.h"

namespace dvk::testsupport {

class FixedClock final : public velquora::engine::Clock {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    // Noon, local time, on the given day.
    static TimePoint localNoon(int year, int month, int day);

    explicit FixedClock(TimePoint start = localNoon(2024, 3, 15)) : now_(start.time_since_epoch()) {}
    TimePoint now() const override { return TimePoint(now_.load()); }
    void advance(std::chrono::system_clock::duration by) { now_ = now_.load() + by; }
    void set(TimePoint to) { now_ = to.time_since_epoch(); }

private:
    std::atomic<std::chrono::system_clock::duration> now_;
};

}  // namespace dvk::testsupport
