#pragma once
// The engine's view of the time: a seam so tests can fix and advance it.
#include <chrono>
#include <memory>
#include <string>

namespace velquora::engine {

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::system_clock::time_point now() const = 0;
};

std::shared_ptr<const Clock> systemClock();

// UTC as "2026-12-18T09:20:00Z", or with milliseconds "2026-12-18T09:20:00.123Z": texts of one
// form order as their times do.
std::string utcText(std::chrono::system_clock::time_point moment, bool milliseconds = false);

}  // namespace velquora::engine
