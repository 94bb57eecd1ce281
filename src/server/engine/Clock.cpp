#include "server/engine/Clock.h"

namespace velquora::engine {

namespace {

class SystemClock final : public Clock {
public:
    std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
};

}  // namespace

std::shared_ptr<const Clock> systemClock()
{
    static const auto clock = std::make_shared<SystemClock>();
    return clock;
}

}  // namespace velquora::engine
