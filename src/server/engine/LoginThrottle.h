#pragma once
// Slows password guessing: after a run of failed logins for one user name within a
// window, that name is refused for a while, longer after each run.
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velquora::engine {

struct ThrottlePolicy {
    int maxFailures = 5;
    std::chrono::seconds window{60};
    std::chrono::seconds firstDelay{30};
    std::chrono::seconds maxDelay{15 * 60};
    // A name without failures for this long starts afresh.
    std::chrono::seconds forgetAfter{60 * 60};
    std::size_t maxTracked = 10'000;
};

class LoginThrottle {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    explicit LoginThrottle(ThrottlePolicy policy = {});

    // How long the name must still wait; zero when it may try.
    std::chrono::seconds waitFor(std::string_view user, TimePoint now);
    void failed(std::string_view user, TimePoint now);
    void succeeded(std::string_view user);

private:
    struct Record {
        std::vector<TimePoint> recent;  // failures inside the window
        TimePoint lockedUntil{};
        TimePoint lastFailure{};
        int lockouts = 0;
    };
    void makeRoom(TimePoint now);

    ThrottlePolicy policy_;
    std::mutex mutex_;
    std::unordered_map<std::string, Record> records_;
};

}  // namespace velquora::engine
