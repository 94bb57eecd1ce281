/*
 * Counts finished requests and writes the counts as a Prometheus text page. request() files each
 * one under route and outcome and adds its time to an overall and a per-route histogram, all under
 * mutex_; insert() bumps an atomic without the lock. render() writes those counts while holding
 * mutex_, then releases it to ask the gauge callback for current values and to read process
 * figures from /proc. Optional gauges that are unset are left out rather than shown as 0.
 */
#include "server/http/Metrics.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "server/http/Outcome.h"
#include "server/http/Routes.h"

namespace velquora::http {

namespace {

// Call once per metric name, before its samples; a labelled metric such as
// vlqserver_requests_total writes its samples in a loop after one header.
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

// 15 digits print 0.1 as "0.1", where 17 would give 0.10000000000000001, and still keep Unix
// seconds whole. The longest result, with sign, point and exponent, is 22 characters, so 32 bytes
// hold it.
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

void gauge(std::string& out, const char* name, const char* help, double value)
{
    header(out, name, "gauge", help);
    out += std::string(name) + " " + number(value) + "\n";
}

double unixNow()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Resident set size from /proc/self/statm (its second field, in pages); 0 when unreadable.
double residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    unsigned long long size = 0;
    unsigned long long resident = 0;
    if (!(statm >> size >> resident)) return 0;
    // The kernel counts in pages: 2000 resident pages of 4096 bytes give 8192000.
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

double openDescriptors()
{
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return 0;
    double count = 0;
    // Skips "." and "..". With descriptors 0, 1 and 2 open, the listing also holds the one
    // opendir() took, so 4 entries give 3.
    while (const dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    closedir(dir);
    return count - 1;  // the directory's own descriptor
}

}  // namespace

// Whole strings are compared, so a trailing slash or extra segment misses that route.
std::string_view metricRoute(std::string_view path)
{
    for (std::string_view route : routePaths())
        if (route == path) return route;
    return "other";
}

Metrics::Metrics(std::string version, int schema, bool insertsShown)
    : version_(std::move(version)), schema_(schema), startedAt_(unixNow()), insertsShown_(insertsShown)
{
}

// Each time lands in at most one bucket, the first whose bound is not below it: 0.05 s and 0.03 s
// both go to the 0.05 bucket. 12 s fits none and shows only in count and sum; render() does the
// adding up across buckets.
void Metrics::Histogram::add(double seconds)
{
    for (std::size_t i = 0; i < kBuckets.size(); ++i) {
        if (seconds <= kBuckets[i]) {
            ++buckets[i];
            break;
        }
    }
    ++count;
    sum += seconds;
}

void Metrics::request(std::string_view path, std::string_view outcome, std::chrono::microseconds duration,
                      std::string_view error)
{
    const double seconds = static_cast<double>(duration.count()) / 1e6;
    const std::string route(metricRoute(path));
    // One lock over all updates keeps a page from showing a request in requests_ but not yet in
    // the histograms.
    std::lock_guard lock(mutex_);
    // A pair not seen before starts at 0. render() writes both words into labels unescaped, so
    // outcome must hold no quote, backslash or line break.
    ++requests_[{route, std::string(outcome)}];
    all_.add(seconds);
    byRoute_[route].add(seconds);
    if (outcome == outcome::kAuthFailed) ++loginsFailed_;
    if (outcome == outcome::kLockedOut) ++lockouts_;
    // Only the engine's routes reach the store; a readiness probe or a refused request does not.
    if (error == "unavailable" && (route == "/v1/execute" || route == "/v1/query")) ++storeErrors_;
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
    if (!version_.empty()) {
        header(out, "vlqserver_build_info", "gauge",
               "The program's version and the schema version it needs.");
        out += "vlqserver_build_info{version=\"" + version_ + "\",schema=\"" + std::to_string(schema_) +
               "\"} 1\n";
    }
    {
        std::lock_guard lock(mutex_);
        // The copy lets the callback run after the lock is released, so a slow one does not hold
        // up request(), and one that calls back into Metrics does not deadlock.
        gauges = gauges_;
        header(out, "vlqserver_requests_total", "counter", "Requests by route and outcome.");
        for (const auto& [key, count] : requests_)
            out += "vlqserver_requests_total{route=\"" + key.first + "\",outcome=\"" + key.second + "\"} " +
                   std::to_string(count) + "\n";

        header(out, "vlqserver_request_duration_seconds", "histogram",
               "Time from a request's arrival to its answer.");
        // Prometheus buckets are cumulative while the stored ones are not: stored 2, 1, 0 is
        // written as 2, 3, 3.
        std::uint64_t cumulative = 0;
        for (std::size_t i = 0; i < kBuckets.size(); ++i) {
            cumulative += all_.buckets[i];
            out += "vlqserver_request_duration_seconds_bucket{le=\"" + number(kBuckets[i]) + "\"} " +
                   std::to_string(cumulative) + "\n";
        }
        // The total count, not the running sum, since times over 10 s are in no bucket; it must
        // equal the _count line.
        out += "vlqserver_request_duration_seconds_bucket{le=\"+Inf\"} " + std::to_string(all_.count) + "\n";
        out += "vlqserver_request_duration_seconds_sum " + number(all_.sum) + "\n";
        out += "vlqserver_request_duration_seconds_count " + std::to_string(all_.count) + "\n";

        header(out, "vlqserver_route_duration_seconds", "histogram",
               "Time from a request's arrival to its answer, by route.");
        for (const auto& [route, histogram] : byRoute_) {
            const std::string label = "route=\"" + route + "\"";
            std::uint64_t running = 0;
            for (std::size_t i = 0; i < kBuckets.size(); ++i) {
                running += histogram.buckets[i];
                out += "vlqserver_route_duration_seconds_bucket{" + label + ",le=\"" + number(kBuckets[i]) +
                       "\"} " + std::to_string(running) + "\n";
            }
            out += "vlqserver_route_duration_seconds_bucket{" + label + ",le=\"+Inf\"} " +
                   std::to_string(histogram.count) + "\n";
            out += "vlqserver_route_duration_seconds_sum{" + label + "} " + number(histogram.sum) + "\n";
            out += "vlqserver_route_duration_seconds_count{" + label + "} " +
                   std::to_string(histogram.count) + "\n";
        }

        counter(out, "vlqserver_logins_failed_total",
                "Requests refused for an unknown user or a wrong password.", loginsFailed_);
        counter(out, "vlqserver_lockouts_total",
                "Requests refused because the user had too many failed logins.", lockouts_);
        counter(out, "vlqserver_store_errors_total",
                "Commands and queries that failed because the database could not be used.", storeErrors_);
    }
    // Read outside the lock, since inserts_ is atomic; relaxed order is enough for a number that
    // guards no other data.
    if (insertsShown_)
        counter(out, "vlqserver_inserts_total", "Documents written.",
                inserts_.load(std::memory_order_relaxed));
    // With no callback set, the plain gauges read 0 and the optional ones stay unset.
    const MetricGauges now = gauges ? gauges() : MetricGauges{};
    gauge(out, "vlqserver_open_connections", "Client connections open now.",
          static_cast<double>(now.openConnections));
    gauge(out, "vlqserver_busy_workers", "Workers running a request now.",
          static_cast<double>(now.busyWorkers));
    gauge(out, "vlqserver_queued_requests", "Requests waiting for a worker now.",
          static_cast<double>(now.queuedRequests));
    gauge(out, "vlqserver_login_checks_running", "Password checks of new logins running now.",
          static_cast<double>(now.loginChecksRunning));
    gauge(out, "vlqserver_login_checks_waiting", "Password checks of new logins waiting for a turn now.",
          static_cast<double>(now.loginChecksWaiting));
    if (now.databaseUp)
        gauge(out, "vlqserver_database_up",
              "1 while the database could be used at its last look (once a second).",
              *now.databaseUp ? 1 : 0);
    if (now.pool) {
        gauge(out, "vlqserver_pool_connections", "Database connections open now, in use or idle.",
              static_cast<double>(now.pool->open));
        gauge(out, "vlqserver_pool_in_use", "Database connections in use now.",
              static_cast<double>(now.pool->inUse));
        gauge(out, "vlqserver_pool_size", "Database connections this server may hold (pool-size).",
              static_cast<double>(now.pool->size));
        gauge(out, "vlqserver_pool_waiting", "Requests waiting for a database connection now.",
              static_cast<double>(now.pool->waiting));
        // The one pool figure that adds up from the start on; the others are current levels.
        counter(out, "vlqserver_pool_waits_total", "Requests that had to wait for a database connection.",
                now.pool->waits);
    }
    if (now.certificateNotAfter)
        gauge(out, "vlqserver_tls_certificate_not_after_seconds",
              "When the TLS certificate in use expires (Unix time).",
              static_cast<double>(*now.certificateNotAfter));
    gauge(out, "process_resident_memory_bytes", "Resident memory size in bytes.", residentBytes());
    gauge(out, "process_open_fds", "Open file descriptors.", openDescriptors());
    gauge(out, "process_start_time_seconds", "Start time of the process since the Unix epoch.", startedAt_);
    return out;
}

}  // namespace velquora::http
