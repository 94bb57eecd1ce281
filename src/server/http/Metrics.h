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
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velquora::http {

// The database connections of a pooled store.
struct PoolGauges {
    std::size_t open = 0;
    std::size_t inUse = 0;
    std::size_t size = 0;
    std::size_t waiting = 0;
    std::uint64_t waits = 0;  // a counter: calls that had to wait, since start
};

// What the server is doing at the moment the page is asked for.
struct MetricGauges {
    std::size_t openConnections = 0;
    std::size_t busyWorkers = 0;
    std::size_t queuedRequests = 0;
    std::size_t loginChecksRunning = 0;
    std::size_t loginChecksWaiting = 0;
    // Unset: not known (no watch on the store; a store without a pool; no TLS).
    std::optional<bool> databaseUp;
    std::optional<PoolGauges> pool;
    std::optional<std::int64_t> certificateNotAfter;  // Unix seconds
};

class Metrics {
public:
    // version and schema for vlqserver_build_info; empty: the series is left out.
    // insertsShown: the page shows vlqserver_inserts_total (counted either way).
    explicit Metrics(std::string version = {}, int schema = 0, bool insertsShown = false);

    // route: the request's path when it is one of the server's, else "other", so a client
    // cannot grow the page with paths of its own. outcome: one of the words of Outcome.h.
    // error: the refusal's Velquora-Error code, if any ("unavailable" from the engine's
    // routes is a store failure).
    void request(std::string_view path, std::string_view outcome, std::chrono::microseconds duration,
                 std::string_view error = {});
    void insert() { inserts_.fetch_add(1, std::memory_order_relaxed); }

    // Where the gauges come from; until set, they read 0.
    void setGauges(std::function<MetricGauges()> gauges);

    std::string render() const;

    // Upper bounds of the duration histogram's buckets, in seconds.
    static constexpr std::array<double, 12> kBuckets{0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                     0.1,   0.25,   0.5,   1,    2.5,   10};

private:
    struct Histogram {
        std::array<std::uint64_t, kBuckets.size()> buckets{};  // not cumulative
        std::uint64_t count = 0;
        double sum = 0;
        void add(double seconds);
    };

    const std::string version_;
    const int schema_;
    const double startedAt_;  // Unix seconds
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::uint64_t> requests_;  // (route, outcome)
    Histogram all_;
    std::map<std::string, Histogram> byRoute_;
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
