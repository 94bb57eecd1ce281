/*
 * Turns the text of named limits into ServerOptions members and prints the same limits for the
 * usage text, both from one table. Each row ties a name, unit and description to a pointer to
 * member: setServerLimit writes through it, and the usage lines read a default-constructed
 * ServerOptions through it, so a printed default follows the struct. A wrong name or value ends in
 * a UsageError before the options are touched. The login check cap at the end uses no table and
 * works from the worker count and the usable cores.
 */
#include "server/vlqserver/ServerLimits.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "server/engine/Cores.h"
#include "server/vlqserver/Arguments.h"

namespace velquora::vlqserver {

namespace {

using Millis = std::chrono::milliseconds;

// Where each limit lives in ServerOptions; one of the three members is set.
struct Target {
    // The member that is set also picks the parsing: duration takes seconds with a fraction, size
    // a whole number up to kMostCount, number one up to 1024.
    std::size_t http::ServerOptions::*size = nullptr;
    unsigned http::ServerOptions::*number = nullptr;
    Millis http::ServerOptions::*duration = nullptr;
};

struct Entry {
    ServerLimit limit;
    Target target;
};

// Row order is the order of the usage lines and of serverLimits(). setServerLimit tests duration,
// then size, and takes number for granted, so a row with no pointer set would write through a null
// one.
const std::vector<Entry>& entries()
{
    using O = http::ServerOptions;
    static const std::vector<Entry> all{
        {{"threads", "", "engine workers (default: two per core)"}, {nullptr, &O::workers, nullptr}},
        {{"queue", "", "requests waiting for a worker before 503"}, {&O::queueLimit, nullptr, nullptr}},
        {{"workers-per-user", "", "workers one user holds at once (default: a quarter of them)"},
         {nullptr, &O::workersPerUser, nullptr}},
        {{"workers-per-address", "", "workers one client address holds at once (default: half)"},
         {nullptr, &O::workersPerAddress, nullptr}},
        {{"user-queue", "", "requests of one user waiting for a worker before 503"},
         {&O::userQueueLimit, nullptr, nullptr}},
        {{"address-queue", "", "requests of one address waiting for a worker before 503"},
         {&O::addressQueueLimit, nullptr, nullptr}},
        {{"failed-per-address", "", "requests of one address failing for want of credentials, a second"},
         {&O::failedPerAddress, nullptr, nullptr}},
        {{"io-threads", "", "socket threads (default: one per two cores)"},
         {nullptr, &O::ioThreads, nullptr}},
        {{"header-limit", "bytes", "request line and headers"}, {&O::headerLimit, nullptr, nullptr}},
        {{"header-count", "", "header fields in a request"}, {&O::headerCountLimit, nullptr, nullptr}},
        {{"body-limit", "bytes", "request body, chunked or not"}, {&O::bodyLimit, nullptr, nullptr}},
        {{"compress-above", "bytes", "replies this large go gzipped to clients that offer it"},
         {&O::compressAbove, nullptr, nullptr}},
        {{"head-timeout", "seconds", "whole request head, from its first byte"},
         {nullptr, nullptr, &O::headTimeout}},
        {{"body-timeout", "seconds", "whole request body, from the end of the head"},
         {nullptr, nullptr, &O::bodyTimeout}},
        {{"idle-timeout", "seconds", "kept-alive connection waiting for a request"},
         {nullptr, nullptr, &O::idleTimeout}},
        {{"write-timeout", "seconds", "whole reply"}, {nullptr, nullptr, &O::writeTimeout}},
        {{"queue-wait", "seconds", "longest a request waits for a worker before 503"},
         {nullptr, nullptr, &O::queueWait}},
        {{"tls-handshake-timeout", "seconds", "TLS handshake"}, {nullptr, nullptr, &O::tlsHandshakeTimeout}},
        {{"drain-timeout", "seconds", "requests under way at a stop"}, {nullptr, nullptr, &O::drainTimeout}},
        {{"max-connections", "", "open connections"}, {&O::maxConnections, nullptr, nullptr}},
        {{"max-connections-per-address", "", "open connections of one client address"},
         {&O::maxConnectionsPerAddress, nullptr, nullptr}},
    };
    return all;
}

// With one day as the ceiling the largest duration is 86,400,000 ms, and 2^40 fits a 64-bit
// std::size_t, so neither conversion below overflows there.
constexpr double kMostSeconds = 86'400;
constexpr unsigned long long kMostCount = 1ULL << 40;

[[noreturn]] void refuse(const Entry& entry, const std::string& value)
{
    throw UsageError("--" + std::string(entry.limit.name) + " takes " +
                     (entry.target.duration != nullptr ? std::string("seconds, more than 0 and at most 86400")
                                                       : std::string("a whole number from 1 up")) +
                     ", not '" + value + "'");
}

std::string defaultText(const Entry& entry)
{
    const http::ServerOptions defaults;
    if (entry.target.size != nullptr) return std::to_string(defaults.*(entry.target.size));
    // The number limits state their default in words in their own description, so no figure is
    // added.
    if (entry.target.number != nullptr) return {};
    const auto ms = (defaults.*(entry.target.duration)).count();
    // 5000 ms prints as "5", while 1500 ms goes through the double overload and prints as
    // "1.500000".
    return ms % 1000 == 0 ? std::to_string(ms / 1000) : std::to_string(static_cast<double>(ms) / 1000.0);
}

}  // namespace

const std::vector<ServerLimit>& serverLimits()
{
    static const std::vector<ServerLimit> limits = [] {
        std::vector<ServerLimit> out;
        for (const auto& entry : entries()) out.push_back(entry.limit);
        return out;
    }();
    return limits;
}

void setServerLimit(http::ServerOptions& options, const std::string& name, const std::string& value)
{
    for (const auto& entry : entries()) {
        if (name != entry.limit.name) continue;
        const char* begin = value.data();
        const char* end = value.data() + value.size();
        if (entry.target.duration != nullptr) {
            double seconds = 0;
            auto [stop, error] = std::from_chars(begin, end, seconds);
            // stop != end turns down trailing text such as "5s". from_chars also reads "nan" and
            // "inf": the negated comparison catches the first, which a plain seconds <= 0 would
            // let through, and the ceiling catches the second.
            if (value.empty() || error != std::errc() || stop != end || !(seconds > 0) ||
                seconds > kMostSeconds)
                refuse(entry, value);
            // "0.5" becomes 500 ms; "0.0004" rounds to 0 and is raised to 1 ms, so an accepted
            // value never turns into a zero duration.
            options.*(entry.target.duration) = Millis(std::max<long long>(1, std::llround(seconds * 1000)));
            return;
        }
        unsigned long long n = 0;
        // The unsigned from_chars takes no sign, so "-1" fails instead of wrapping; "5.5" stops at
        // the point and is refused by stop != end.
        auto [stop, error] = std::from_chars(begin, end, n);
        if (value.empty() || error != std::errc() || stop != end || n < 1 || n > kMostCount)
            refuse(entry, value);
        if (entry.target.size != nullptr) {
            options.*(entry.target.size) = static_cast<std::size_t>(n);
        } else {
            if (n > 1024) refuse(entry, value);
            options.*(entry.target.number) = static_cast<unsigned>(n);
        }
        return;
    }
    throw UsageError("unknown option --" + name);
}

std::string serverLimitsUsage()
{
    std::string text;
    for (const auto& entry : entries()) {
        std::string flag =
            "  --" + std::string(entry.limit.name) + " " +
            (entry.limit.unit[0] != '\0' ? std::string(entry.limit.unit) == "bytes" ? "BYTES" : "SECONDS"
                                         : "N");
        if (flag.size() < 40) flag.resize(40, ' ');
        const std::string byDefault = defaultText(entry);
        text += flag + entry.limit.what + (byDefault.empty() ? "" : " (default " + byDefault + ")") + "\n";
    }
    return text;
}

engine::EngineOptions loginChecksWithin(engine::EngineOptions options, unsigned workers)
{
    // Hashing never takes more than half the workers, nor more cores than the process has.
    const std::size_t half = std::max(1u, workers / 2);
    // Zero means no setting, and the usable cores stand in. With 16 workers half is 8: 4 cores
    // give 4, a setting of 12 gives 8. One worker halves to 0, which max raises to 1, since
    // std::clamp needs an upper bound no lower than its lower one.
    const std::size_t running =
        options.loginChecksAtOnce != 0 ? options.loginChecksAtOnce : engine::usableCores();
    options.loginChecksAtOnce = std::clamp<std::size_t>(running, 1, half);
    return options;
}

}  // namespace velquora::vlqserver
