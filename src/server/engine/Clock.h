#pragma once
// The engine's view of the time: a seam so tests can fix and advance it.
#include <chrono>
#include <memory>

namespace velquora::engine {

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::system_clock::time_point now() const = 0;
};

std::shared_ptr<const Clock> systemClock();

}  // namespace velquora::engine
