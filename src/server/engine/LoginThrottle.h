#pragma once
// Slows password guessing: after a run of failed logins for one user name within a
// window, that name is refused for a while, longer after each run. A guess counts from the
// moment its check starts, so guesses sent in parallel get no more tries than guesses sent
// one after another.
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
    // A check of a password for the name starts: zero, and the guess is counted as under
    // way, when the name may try; otherwise how long it must wait (a guess beyond the
    // allowance while others are under way waits at least a second). Every started guess
    // ends in failed(), succeeded() or abandoned().
    std::chrono::seconds begin(std::string_view user, TimePoint now);
    void failed(std::string_view user, TimePoint now);
    void succeeded(std::string_view user);
    // A started guess that was never checked (the server was too busy).
    void abandoned(std::string_view user);

private:
    struct Record {
        std::vector<TimePoint> recent;  // failures inside the window
        TimePoint lockedUntil{};
        TimePoint lastFailure{};
        int lockouts = 0;
        int underWay = 0;  // guesses started and not yet ended
    };
    void finish(Record& record);
    void makeRoom(TimePoint now);

    ThrottlePolicy policy_;
    std::mutex mutex_;
    std::unordered_map<std::string, Record> records_;
};

}  // namespace velquora::engine
