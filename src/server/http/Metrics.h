#pragma once
// The server's counters for GET /metrics, in the Prometheus text format (version 0.0.4).
// Counts only: no user names, paths, addresses or texts, so the page tells an onlooker how
// busy the server is and how many logins failed, never who. The count of documents written
// is the companies' own business (how much they sell), so the page shows it only when asked.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace velquora::http {

// What the server is doing at the moment the page is asked for.
struct MetricGauges {
    std::size_t openConnections = 0;
    std::size_t busyWorkers = 0;
};

class Metrics {
public:
    // insertsShown: the page shows vlqserver_inserts_total (counted either way).
    explicit Metrics(bool insertsShown = false) : insertsShown_(insertsShown) {}

    // route: the request's path when it is one of the server's, else "other", so a client
    // cannot grow the page with paths of its own. outcome: one of the words of Outcome.h.
    void request(std::string_view path, std::string_view outcome, std::chrono::microseconds duration);
    void insert() { inserts_.fetch_add(1, std::memory_order_relaxed); }

    // Where the gauges come from; until set, they read 0.
    void setGauges(std::function<MetricGauges()> gauges);

    std::string render() const;

    // Upper bounds of the duration histogram's buckets, in seconds.
    static constexpr std::array<double, 12> kBuckets{0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                     0.1,   0.25,   0.5,   1,    2.5,   10};

private:
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::uint64_t> requests_;  // (route, outcome)
    std::array<std::uint64_t, kBuckets.size()> buckets_{};                   // not cumulative
    std::uint64_t durationCount_ = 0;
    double durationSum_ = 0;
    std::uint64_t loginsFailed_ = 0;
    std::uint64_t lockouts_ = 0;
    std::uint64_t storeErrors_ = 0;
    std::atomic<std::uint64_t> inserts_{0};
    bool insertsShown_;
    std::function<MetricGauges()> gauges_;
};

// The route label for a path.
std::string_view metricRoute(std::string_view path);

}  // namespace velquora::http
