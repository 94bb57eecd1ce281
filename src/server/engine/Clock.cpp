/*
 * Supplies the system clock behind the Clock interface and writes time points as UTC text with
 * zero-padded parts.
 */
#include "server/engine/Clock.h"

#include <cstdio>
#include <ctime>

namespace velquora::engine {

namespace {

class SystemClock final : public Clock {
public:
    std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
};

}  // namespace

std::shared_ptr<const Clock> systemClock()
{
    // Made once, on the first call, even when several threads arrive together; callers then share
    // it.
    static const auto clock = std::make_shared<SystemClock>();
    return clock;
}

std::string utcText(std::chrono::system_clock::time_point moment, bool milliseconds)
{
    // Floor, not truncation, keeps the fraction from going negative before 1970: 1 ms before the
    // epoch becomes second -1 and .999, where a cast would give second 0 and -1 ms.
    const auto sinceEpoch = std::chrono::floor<std::chrono::milliseconds>(moment.time_since_epoch());
    const auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    const std::time_t whole = static_cast<std::time_t>(seconds.count());
    std::tm parts{};
    gmtime_r(&whole, &parts);
    char text[64];
    const int written =
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", parts.tm_year + 1900,
                      parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    std::string out(text, static_cast<std::size_t>(written));
    if (milliseconds) {
        std::snprintf(text, sizeof text, ".%03d", static_cast<int>((sinceEpoch - seconds).count()));
        out += text;
    }
    return out + 'Z';
}

}  // namespace velquora::engine
