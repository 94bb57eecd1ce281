#pragma once
// Requests that fail before anyone is known (no or bad credentials, bodies the engine cannot
// read), counted per client address: each address may have a few at once and then so many a
// second; beyond that its requests are refused at once, before they cost a worker.
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace velquora::http {

class FailedRequests {
public:
    using Clock = std::chrono::steady_clock;

    // perSecond 0: no limit. An address may fail `burst` times at once.
    FailedRequests(double perSecond, double burst, std::size_t addresses = 16384);

    // nullopt: the address may send; else how long it should wait.
    std::optional<std::chrono::seconds> waitFor(const std::string& address, Clock::time_point now);
    // One request from the address failed so.
    void failed(const std::string& address, Clock::time_point now);

private:
    struct Bucket {
        double tokens;
        Clock::time_point at;
    };
    Bucket& refilled(const std::string& address, Clock::time_point now);

    const double perSecond_;
    const double burst_;
    const std::size_t addresses_;
    std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
};

// A reply that counts as such a failure: credentials missing or refused, a request the
// server could not read.
bool failsUnauthenticated(int status);

}  // namespace velquora::http
