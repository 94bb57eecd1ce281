// What a large query reply costs the server: vlqserver on SQLite answers queries of growing
// size, and the server's peak resident memory above its resting size is put against the
// reply's bytes. Loopback only; a few queries, bounded by the server's own query limits.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "HttpTestClient.h"
#include "ServerProcess.h"
#include "TempDir.h"

namespace {

constexpr const char* kPassword = "bench-pw";

long statusKb(int pid, const char* key)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
    return -1;
}

// Forgets the process's peak so far, so the next one is this query's.
void resetPeak(int pid)
{
    std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

// Up to 40 x 40 x 60 rows (the demo company's customers twice and its items), each with a
// text of `width` digits: about `width` bytes of reply per row.
std::string bigQuery(int width, int customers)
{
    return "SELECT C1.ID A, C2.ID B, printf('%0" + std::to_string(width) +
           "d', I.ID) T FROM CUSTOMER C1, CUSTOMER C2, MATERIAL I WHERE C1.COMID = 1 AND C2.COMID = 1 AND "
           "I.COMID = 1 AND C2.ID <= (SELECT MIN(ID) FROM CUSTOMER WHERE COMID = 1) + " +
           std::to_string(customers - 1);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: reply_memory_bench VLQSERVER\n");
        return 2;
    }
    try {
        dvk::testsupport::TempDir dir;
        const std::string database = dir.file("reply.db");
        std::string output;
        if (dvk::testsupport::runProgram({argv[1], "init", "--database", database, "--demo"}, &output,
                                         {{"VLQ_DEMO_PASSWORD", kPassword}}) != 0)
            throw std::runtime_error("vlqserver init failed: " + output);
        dvk::testsupport::ServerProcess server(argv[1], database);
        const int pid = server.pid();
        dvk::testsupport::HttpTestClient client(server.port(), false, std::chrono::seconds(60));
        const dvk::testsupport::HttpHeaders login{
            {"Authorization", dvk::testsupport::basicAuthorization("demo", kPassword)}};
        // The login's password hash costs memory once; the cache spares the later queries.
        client.post("/v1/query", "SELECT 1 AS N", login);

        std::printf("%10s %12s %12s %12s %14s\n", "reply MB", "resting MB", "peak MB", "above MB",
                    "MB per MB");
        for (const auto& [width, customers] :
             std::vector<std::pair<int, int>>{{200, 10}, {600, 13}, {600, 40}}) {
            resetPeak(pid);
            const long resting = statusKb(pid, "VmRSS");
            const auto reply = client.post("/v1/query", bigQuery(width, customers), login);
            const long peak = statusKb(pid, "VmHWM");
            if (!reply || reply->status != 200 || reply->body.empty() || reply->body.front() != '<')
                throw std::runtime_error("the query failed: " +
                                         (reply ? reply->body.substr(0, 300) : "no reply"));
            const double replyMb = static_cast<double>(reply->body.size()) / 1e6;
            const double aboveMb = static_cast<double>(peak - resting) * 1024 / 1e6;
            std::printf("%10.1f %12.1f %12.1f %12.1f %14.2f\n", replyMb,
                        static_cast<double>(resting) * 1024 / 1e6, static_cast<double>(peak) * 1024 / 1e6,
                        aboveMb, aboveMb / replyMb);
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "reply_memory_bench: %s\n", e.what());
        return 2;
    }
}
