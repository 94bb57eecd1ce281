// The engine against its floor: the customer query through the engine (login check from
// the cache, guarded query, packet) against the same SELECT run straight on SQLite in the
// same process; and documents inserted per second.
// Usage: engine_bench [customers] [seconds per figure]
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "server/engine/Engine.h"
#include "server/engine/Setup.h"
#include "server/store/sqlite/SqliteStore.h"

namespace {

using Clock = std::chrono::steady_clock;
using velquora::engine::Credentials;

// The direct, guarded and engine figures all run this one text, so they differ only in the path it
// takes. directQuery counts on its three columns: the id first, then two of text.
const char* kCustomerQuery = "SELECT ID, CODE Κωδικός, NAME Επωνυμία FROM CUSTOMER WHERE COMID=1";

// Calls per second of work(), run for about the given time after a short warm-up.
double perSecond(double seconds, const std::function<void()>& work)
{
    // These calls are not counted and the clock starts after them, so first-use costs such as cold
    // pages stay out of the rate.
    for (int i = 0; i < 20; ++i) work();
    long long calls = 0;
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    auto now = start;
    while (now < end) {
        // Calls go in batches of ten so that reading the clock adds little to a short query.
        for (int i = 0; i < 10; ++i) work();
        calls += 10;
        now = Clock::now();
    }
    // The last batch can end after the deadline, so the rate divides by the time really spent:
    // 1000 calls ending at 2.05 s give 488 per second, not 500.
    return static_cast<double>(calls) / std::chrono::duration<double>(now - start).count();
}

// The floor: prepare, read every row's columns as the packet needs them, finalize.
void directQuery(sqlite3* db, std::size_t& bytes)
{
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, kCustomerQuery, -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        // The id's value is added, not its size: the sum only has to depend on what was read.
        bytes += static_cast<std::size_t>(sqlite3_column_int64(stmt, 0));
        for (int c = 1; c < 3; ++c) {
            sqlite3_column_text(stmt, c);
            // The length is asked for after the text, because sqlite3_column_bytes then gives the
            // size of that UTF-8 form.
            bytes += static_cast<std::size_t>(sqlite3_column_bytes(stmt, c));
        }
    }
    sqlite3_finalize(stmt);
}

// Customers cycle through 1 to 40, the default count in main, and items through 1 to 60. So n = 0
// gives customer 1 and item 1, n = 40 gives customer 1 and item 41, and a pair comes back after
// 120 calls.
std::string insertCommand(int n)
{
    return "<VLQCOMMAND><ACTDEF><AUTHDATA USER=\"demo\" PASSWORD=\"demo\"/>"
           "<ACTDATA ACTION=\"DM_INSERT\" DMCLASS=\"TSTORECUSTTRADE\"/></ACTDEF><TABLEDATA>"
           "<FINTRADE><RECDATA><UREC DSRID=\"1\" FTRDATE=\"15/3/2024\" CUSID=\"" +
           std::to_string(n % 40 + 1) + "\"/></RECDATA></FINTRADE><STORETRADELINES><RECDATA><UREC ITEID=\"" +
           std::to_string(n % 60 + 1) +
           "\" PRIMARYQTY=\"2\" PRICE=\"12,5\"/></RECDATA></STORETRADELINES></TABLEDATA></VLQCOMMAND>";
}

}  // namespace

int main(int argc, char** argv)
{
    const int customers = argc > 1 ? std::atoi(argv[1]) : 40;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 2.0;

    std::string folder = (std::filesystem::temp_directory_path() / "engine-bench-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, so the path below can be built only
    // after this call.
    if (!mkdtemp(folder.data())) return 1;
    const std::string path = folder + "/bench.db";

    velquora::engine::DatabaseSetup setup;
    setup.demoData = true;
    setup.volumes.customers = customers;
    setup.demoPassword = "demo";
    velquora::store::sqlite::SqliteOptions create;
    create.create = true;
    velquora::engine::createDatabase(*velquora::store::sqlite::openSqliteStore(path, create), setup);

    // Production settings: interactive hash cost; the first login pays it, the cache the rest.
    auto engine = velquora::engine::makeEngine(velquora::store::sqlite::openSqliteStore(path, {}),
                                               velquora::engine::EngineOptions{});
    const Credentials who{"demo", "demo"};
    // This untimed query pays for the first login, proves that the reply is a packet (it begins
    // with '<') and supplies the packet size printed below.
    const std::string sample = engine->query(kCustomerQuery, who);
    if (sample.empty() || sample.front() != '<') {
        std::fprintf(stderr, "engine_bench: %s\n", sample.c_str());
        return 1;
    }

    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    // Results are added up here so that the measured reads cannot be dropped as unused; the exit
    // status depends on the sum too.
    std::size_t sink = 0;
    const double floor = perSecond(seconds, [&] { directQuery(db, sink); });
    sqlite3_close(db);

    auto store = velquora::store::sqlite::openSqliteStore(path, {});
    const double guarded =
        perSecond(seconds, [&] { sink += store->query(1, kCustomerQuery, {}).rows.size(); });
    const double throughEngine =
        perSecond(seconds, [&] { sink += engine->query(kCustomerQuery, who).size(); });

    int n = 0;
    // n also advances during the warm-up, so successive calls send different customers and items.
    const double inserts = perSecond(seconds, [&] { sink += engine->execute(insertCommand(n++)).size(); });
    std::vector<std::thread> threads;
    std::vector<double> rates(4);
    // rates has its full size before the threads start, so each one writes its own element and
    // nothing is moved. t is captured by value because the loop goes on changing it.
    for (std::size_t t = 0; t < rates.size(); ++t)
        threads.emplace_back([&, t] {
            int m = 0;
            // The result is not added to sink, which is a plain integer and must not be written
            // from several threads.
            rates[t] = perSecond(seconds, [&] { engine->execute(insertCommand(m++)); });
        });
    for (auto& thread : threads) thread.join();
    // The callers share one engine, so their rates add up: four at 250 per second mean 1000.
    double parallelInserts = 0;
    for (double r : rates) parallelInserts += r;

    std::printf("customer query, %d rows, packet of %zu bytes\n", customers, sample.size());
    std::printf("  direct SELECT on SQLite (floor)   %10.0f /s\n", floor);
    std::printf("  guarded store query (no packet)   %10.0f /s\n", guarded);
    std::printf("  through the engine                %10.0f /s\n", throughEngine);
    std::printf("  engine / floor                    %10.2f x slower\n", floor / throughEngine);
    std::printf("inserts (header + line, one transaction each, synchronous=FULL)\n");
    std::printf("  one caller                        %10.0f /s\n", inserts);
    std::printf("  four callers                      %10.0f /s\n", parallelInserts);
    std::filesystem::remove_all(folder);
    return sink == 0 ? 1 : 0;
}
