#include "server/http/Metrics.h"

#include <cstdio>

#include "server/http/Outcome.h"

namespace velquora::http {

namespace {

constexpr std::array<std::string_view, 5> kRoutes{"/v1/health", "/v1/ready", "/v1/execute", "/v1/query",
                                                  "/metrics"};

void header(std::string& out, const char* name, const char* type, const char* help)
{
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

void counter(std::string& out, const char* name, const char* help, std::uint64_t value)
{
    header(out, name, "counter", help);
    out += std::string(name) + " " + std::to_string(value) + "\n";
}

void gauge(std::string& out, const char* name, const char* help, std::size_t value)
{
    header(out, name, "gauge", help);
    out += std::string(name) + " " + std::to_string(value) + "\n";
}

}  // namespace

std::string_view metricRoute(std::string_view path)
{
    for (std::string_view route : kRoutes)
        if (route == path) return route;
    return "other";
}

void Metrics::request(std::string_view path, std::string_view outcome, std::chrono::microseconds duration)
{
    const double seconds = static_cast<double>(duration.count()) / 1e6;
    std::lock_guard lock(mutex_);
    ++requests_[{std::string(metricRoute(path)), std::string(outcome)}];
    for (std::size_t i = 0; i < kBuckets.size(); ++i) {
        if (seconds <= kBuckets[i]) {
            ++buckets_[i];
            break;
        }
    }
    ++durationCount_;
    durationSum_ += seconds;
    if (outcome == outcome::kAuthFailed) ++loginsFailed_;
    if (outcome == outcome::kLockedOut) ++lockouts_;
    if (outcome == outcome::kError) ++storeErrors_;
}

void Metrics::setGauges(std::function<MetricGauges()> gauges)
{
    std::lock_guard lock(mutex_);
    gauges_ = std::move(gauges);
}

std::string Metrics::render() const
{
    std::function<MetricGauges()> gauges;
    std::string out;
    {
        std::lock_guard lock(mutex_);
        gauges = gauges_;
        header(out, "vlqserver_requests_total", "counter", "Requests by route and outcome.");
        for (const auto& [key, count] : requests_)
            out += "vlqserver_requests_total{route=\"" + key.first + "\",outcome=\"" + key.second + "\"} " +
                   std::to_string(count) + "\n";

        header(out, "vlqserver_request_duration_seconds", "histogram",
               "Time from a request's arrival to its answer.");
        std::uint64_t cumulative = 0;
        for (std::size_t i = 0; i < kBuckets.size(); ++i) {
            cumulative += buckets_[i];
            out += "vlqserver_request_duration_seconds_bucket{le=\"" + number(kBuckets[i]) + "\"} " +
                   std::to_string(cumulative) + "\n";
        }
        out +=
            "vlqserver_request_duration_seconds_bucket{le=\"+Inf\"} " + std::to_string(durationCount_) + "\n";
        out += "vlqserver_request_duration_seconds_sum " + number(durationSum_) + "\n";
        out += "vlqserver_request_duration_seconds_count " + std::to_string(durationCount_) + "\n";

        counter(out, "vlqserver_logins_failed_total",
                "Requests refused for an unknown user or a wrong password.", loginsFailed_);
        counter(out, "vlqserver_lockouts_total",
                "Requests refused because the user had too many failed logins.", lockouts_);
        counter(out, "vlqserver_store_errors_total",
                "Requests the server or its database could not complete.", storeErrors_);
    }
    if (insertsShown_)
        counter(out, "vlqserver_inserts_total", "Documents written.",
                inserts_.load(std::memory_order_relaxed));
    const MetricGauges now = gauges ? gauges() : MetricGauges{};
    gauge(out, "vlqserver_open_connections", "Client connections open now.", now.openConnections);
    gauge(out, "vlqserver_busy_workers", "Workers running a request now.", now.busyWorkers);
    return out;
}

}  // namespace velquora::http
