// Several vlqserver processes at their defaults (but the per-address connection cap, since
// every client comes from loopback) on one PostgreSQL at its defaults
// (max_connections = 100): 1, 2 and 4 servers under 64 and 256 clients, each client on its
// own connection doing login, customer query, insert, again. What is measured: requests per
// second (the peer is the one-server run at the same client count), p50/p99, failures, and
// how many of them were PostgreSQL's "too many clients"; the servers' memory after the run.
// Loopback only, bounded in time.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "DVK.h"
#include "PostgresCluster.h"
#include "ServerProcess.h"

namespace {

using Clock = std::chrono::steady_clock;
using dvk::testsupport::ServerProcess;

// Serves for all the desks as well, since their rows are copied from the demo user together with
// its password hash.
constexpr const char* kPassword = "bench-pw";

// Frees the variant whatever its type, so the caller must not use it afterwards. A value that is
// not a wide string gives an empty text, which drive counts as a failure.
std::string take(DVKVariant value)
{
    std::string text;
    if (value.type == DVK_VT_WSTR && value.data != nullptr) {
        const auto* units = static_cast<const char16_t*>(value.data);
        for (int32_t i = 0; i < value.length; ++i)
            text += units[i] < 0x80 ? static_cast<char>(units[i]) : '?';
    }
    DVKFreeVariant(&value);
    return text;
}

// Each client is a desk of its own: desk1 ... deskN, all of the demo company.
std::string command(const std::string& user, const std::string& action, const std::string& rest = {})
{
    // Stops inside the ACTDATA tag, which is left open so that rest can add attributes. The caller
    // has to close it and everything around it; rest must start with a space if it begins with an
    // attribute, or the two attributes would run together.
    return "<VLQCOMMAND><ACTDEF><AUTHDATA USER=\"" + user + "\" PASSWORD=\"" + kPassword +
           "\"/><ACTDATA ACTION=\"" + action + "\"" + rest;
}

std::string genParams(const std::string& user)
{
    return command(user, "VQ_GENPARAMS") + "/></ACTDEF></VLQCOMMAND>";
}

std::string insert(const std::string& user, int series, int customer, int item)
{
    return command(
        user, "DM_INSERT",
        " DMCLASS=\"TSTORECUSTTRADE\"/></ACTDEF><TABLEDATA><FINTRADE><RECDATA><UREC DSRID=\"" +
            std::to_string(series) + "\" FTRDATE=\"2024-03-15\" CUSID=\"" + std::to_string(customer) +
            "\"/></RECDATA></FINTRADE><STORETRADELINES><RECDATA><UREC ITEID=\"" + std::to_string(item) +
            "\" PRIMARYQTY=\"2\" PRICE=\"1.5\"/></RECDATA></STORETRADELINES></TABLEDATA>"
            "</VLQCOMMAND>");
}

const char* const kQuery = "SELECT ID, CODE, NAME FROM CUSTOMER WHERE COMID=1";

// Filled by each client thread on its own and then summed by drive. tooManyClients is a part of
// failures, not an addition to it.
struct Run {
    long requests = 0;
    long failures = 0;
    long tooManyClients = 0;
    double seconds = 0;
    std::vector<double> ms;
    std::string firstFailure;
    double percentile(double p)
    {
        if (ms.empty()) return 0;
        std::sort(ms.begin(), ms.end());
        // The position is rounded down: ten samples and p = 0.5 give 4.5, so index 4, the fifth
        // smallest.
        return ms[static_cast<std::size_t>(p * static_cast<double>(ms.size() - 1))];
    }
};

Run drive(const std::vector<std::string>& servers, int clients, int seconds)
{
    Run total;
    std::mutex mutex;
    std::vector<std::thread> threads;
    // Every desk logs in once first (its password check), then all start together.
    std::latch ready(clients + 1);
    // Shared by all threads but set only once everyone has logged in, so that slow logins do not
    // eat into the measured time. The clock mutex guards it: the main thread holds the mutex until
    // the deadline is written.
    Clock::time_point until;
    std::mutex clock;
    for (int k = 0; k < clients; ++k)
        threads.emplace_back([&, k] {
            Run mine;
            const std::string user = "desk" + std::to_string(k + 1);
            const int32_t c = DVKConnect(servers[static_cast<std::size_t>(k) % servers.size()].c_str(), 8444);
            // Neither timed nor counted, so the cost of the first password check stays out of the
            // percentiles.
            if (c != 0) take(DVKExecuteXML(c, genParams(user).c_str()));
            // A client without a connection must arrive as well; the latch waits for clients + 1
            // arrivals, and one missing would block all the others for good.
            ready.arrive_and_wait();
            {
                // The empty critical section is the wait for the deadline. Without it a thread
                // released by the latch could read until before the main thread has set it, which
                // would be a data race.
                std::lock_guard lock(clock);
            }
            auto timed = [&](auto call) {
                const auto before = Clock::now();
                const std::string reply = call();
                mine.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
                ++mine.requests;
                // Good replies are XML and start with '<'; anything else is an error text or
                // empty. Failed requests still count in requests and in the latencies.
                if (reply.empty() || reply.front() != '<') {
                    ++mine.failures;
                    if (reply.find("too many clients") != std::string::npos) ++mine.tooManyClients;
                    if (mine.firstFailure.empty()) mine.firstFailure = reply.substr(0, 200);
                }
            };
            for (long i = 0; c != 0 && Clock::now() < until; ++i) {
                timed([&] { return take(DVKExecuteXML(c, genParams(user).c_str())); });
                timed([&] { return take(DVKGetQueryData(c, kQuery, user.c_str(), kPassword)); });
                timed([&] {
                    return take(DVKExecuteXML(
                        c, insert(user, 1 + static_cast<int>(i % 3), 1 + k % 40, 1 + static_cast<int>(i % 60))
                               .c_str()));
                });
            }
            if (c != 0) DVKDisConnect(c);
            std::lock_guard lock(mutex);
            // A failed connection adds one failure and no requests, since the loop above is
            // skipped for it.
            if (c == 0) ++total.failures;
            total.requests += mine.requests;
            total.failures += mine.failures;
            total.tooManyClients += mine.tooManyClients;
            if (total.firstFailure.empty()) total.firstFailure = mine.firstFailure;
            total.ms.insert(total.ms.end(), mine.ms.begin(), mine.ms.end());
        });
    {
        // The lock has to be taken before arriving at the latch. In the other order a client could
        // get through its own lock first and see an unset deadline.
        std::lock_guard lock(clock);
        ready.arrive_and_wait();
        until = Clock::now() + std::chrono::seconds(seconds);
    }
    const auto start = Clock::now();
    for (auto& t : threads) t.join();
    total.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return total;
}

// Reads the kernel's status file word by word until the VmRSS label; the number after it is in
// KiB. If the file cannot be read or has no such entry, the result is 0.
long residentKiB(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string word;
    while (status >> word)
        if (word == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: servers_bench VLQSERVER [SECONDS]\n");
        return 2;
    }
    const std::string vlqserver = argv[1];
    // Text that is not a number makes atoi return 0, which is raised to 1 second.
    const int seconds = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 300) : 10;
    try {
        dvk::testsupport::PostgresCluster cluster(true, 100);
        const std::string url = cluster.createDatabase("velquora_servers");
        std::string output;
        if (dvk::testsupport::runProgram({vlqserver, "init", "--database", url, "--demo"}, &output,
                                         {{"VLQ_DEMO_PASSWORD", kPassword}}) != 0) {
            std::fprintf(stderr, "init failed: %s\n", output.c_str());
            return 2;
        }
        // Makes desk1 to desk256 in the demo user's company. The upper bound has to cover the
        // largest client count below, since client k logs in as desk k + 1.
        cluster.psql("velquora_servers",
                     "INSERT INTO users (name, comid, passwordhash) SELECT 'desk' || g, comid, passwordhash "
                     "FROM users, generate_series(1, 256) AS g WHERE name = 'demo'");
        std::printf("PostgreSQL max_connections = 100; vlqserver at its defaults; %d s per run; %u cores\n",
                    seconds, std::thread::hardware_concurrency());
        std::printf("%-8s %-8s %9s %9s %8s %8s %9s %12s %10s %14s\n", "servers", "clients", "requests",
                    "req/s", "p50 ms", "p99 ms", "failures", "too-many", "x 1 server", "RSS MiB/server");
        for (const int clients : {64, 256}) {
            double oneServer = 0;
            // One server must come first, because its rate is the base for the other counts: 1000
            // requests a second alone and 3200 with four servers print as 3.20. The base is reset
            // for each number of clients.
            for (const int count : {1, 2, 4}) {
                // Belongs to a single run: the processes are alive while drive works and while
                // their memory is read, and are gone before the next count starts.
                std::vector<std::unique_ptr<ServerProcess>> servers;
                std::vector<std::string> addresses;
                for (int i = 0; i < count; ++i) {
                    // Every client comes from loopback: the per-address connection cap (128)
                    // would turn half of 256 away from one server and make it no peer.
                    servers.push_back(std::make_unique<ServerProcess>(
                        vlqserver, url, std::vector<std::string>{"--max-connections-per-address", "512"}));
                    addresses.push_back(servers.back()->address());
                }
                Run run = drive(addresses, clients, seconds);
                long rss = 0;
                for (const auto& server : servers) rss += residentKiB(server->pid());
                const double rate = static_cast<double>(run.requests) / run.seconds;
                if (count == 1) oneServer = rate;
                // Memory is the average per server: four servers with 409,600 KiB together print
                // as 100.0 MiB.
                std::printf("%-8d %-8d %9ld %9.0f %8.2f %8.2f %9ld %12ld %10.2f %14.1f\n", count, clients,
                            run.requests, rate, run.percentile(0.5), run.percentile(0.99), run.failures,
                            run.tooManyClients, oneServer > 0 ? rate / oneServer : 0,
                            static_cast<double>(rss) / 1024.0 / count);
                if (!run.firstFailure.empty()) std::printf("  first failure: %s\n", run.firstFailure.c_str());
                std::fflush(stdout);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "servers_bench: %s\n", e.what());
        return 2;
    }
    // Failed requests are reported in the table only and do not change the exit status.
    return 0;
}
