// Many clients at once through libdvk: the embedded engine in this process, one vlqserver
// on SQLite (quiet, then while 200 slow connections and a flood of bad logins hit it), and
// two vlqserver processes sharing one PostgreSQL database; then the acceptance run, two
// servers on PostgreSQL taking inserts for a minute. Loopback only; every phase is bounded
// in time and in requests.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "DVK.h"
#include "HttpTestClient.h"
#include "PostgresCluster.h"
#include "ServerProcess.h"
#include "SlowClients.h"
#include "TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;
using dvk::testsupport::ServerProcess;

// Handed to vlqserver in VLQ_DEMO_PASSWORD by initDatabase and then used for every good login. The
// request builders paste it into an XML attribute without escaping, so it must not contain a
// quote, an ampersand or an angle bracket.
constexpr const char* kPassword = "bench-pw";
// Checked once per round, not per request, so a client can overshoot a little: with three requests
// a round, 66,666 rounds make 199,998, which is still below the cap, and one more round ends at
// 200,001.
constexpr long kMostRequestsPerClient = 200'000;

// Filled by parse, which clamps the numbers. An acceptanceSeconds of 0 skips the acceptance run,
// and postgres = false skips it too, because main returns before either PostgreSQL phase.
struct Settings {
    std::string vlqserver;
    int clients = 32;
    int seconds = 10;
    int acceptanceSeconds = 60;
    bool postgres = true;
};

// Turns a library reply into plain text and releases it, so the variant must not be used again by
// the caller. Anything but a wide string gives an empty text, which the callers count as a
// failure. Units of 0x80 and above become '?', one per UTF-16 unit; that is enough here, since
// only markup, digits and error texts are looked at.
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

// Reads the decimal number right after the first occurrence of key; strtol stops at the closing
// quote. Callers begin the key with a space so that a longer attribute name cannot match: the key
// for ID finds ID="57" and gives 57, but passes over DSRID="3". A missing key gives -1.
long numberAfter(const std::string& text, const char* key)
{
    const auto at = text.find(key);
    return at == std::string::npos ? -1 : std::strtol(text.c_str() + at + std::strlen(key), nullptr, 10);
}

std::string genParams()
{
    return std::string("<VLQCOMMAND><ACTDEF><AUTHDATA USER=\"demo\" PASSWORD=\"") + kPassword +
           "\"/><ACTDATA ACTION=\"VQ_GENPARAMS\"/></ACTDEF></VLQCOMMAND>";
}

// One document with a single line. The date is written day first and the price with a decimal
// comma. The reply to it carries the ID and DSRNUMBER that drive collects for verify.
std::string insert(int series, int customer, int item)
{
    return std::string("<VLQCOMMAND><ACTDEF><AUTHDATA USER=\"demo\" PASSWORD=\"") + kPassword +
           "\"/><ACTDATA ACTION=\"DM_INSERT\" "
           "DMCLASS=\"TSTORECUSTTRADE\"/></ACTDEF><TABLEDATA><FINTRADE><RECDATA>"
           "<UREC DSRID=\"" +
           std::to_string(series) + "\" FTRDATE=\"15/3/2024\" CUSID=\"" + std::to_string(customer) +
           "\"/></RECDATA></FINTRADE><STORETRADELINES><RECDATA><UREC ITEID=\"" + std::to_string(item) +
           "\" PRIMARYQTY=\"2\" PRICE=\"1,5\"/></RECDATA></STORETRADELINES></TABLEDATA></VLQCOMMAND>";
}

// The customer query as the client sends it: its Greek aliases in Windows-1253.
const char* const kCustomerQuery =
    "SELECT ID, CODE \xCA\xF9\xE4\xE9\xEA\xFC\xF2, NAME \xC5\xF0\xF9\xED\xF5\xEC\xDF\xE1 FROM CUSTOMER WHERE "
    "COMID=1";

// Used twice over: each client thread fills one of its own without locking, and drive merges them
// into the total that the rows and verify read.
struct Outcome {
    long requests = 0;
    long errors = 0;
    double seconds = 0;
    std::vector<double> latenciesMs;
    std::vector<long> documents;                 // ids the server acknowledged
    std::vector<std::pair<long, long>> numbers;  // (series, number) acknowledged
    std::string firstError;

    double rate() const { return seconds > 0 ? static_cast<double>(requests) / seconds : 0; }
    // Sorts the latencies in place, which is why it is not const and why printRow takes a
    // non-const Outcome. The position is rounded down: with 200 samples, p = 0.99 gives 0.99 x 199
    // = 197.01, so index 197. No samples give 0.
    double percentile(double p)
    {
        if (latenciesMs.empty()) return 0;
        std::sort(latenciesMs.begin(), latenciesMs.end());
        const auto at = static_cast<std::size_t>(p * static_cast<double>(latenciesMs.size() - 1));
        return latenciesMs[at];
    }
};

// clients threads, each on its own connection to servers[k % size] ("" = embedded), each
// running `iteration` until the time is up.
Outcome drive(const std::vector<std::string>& servers, int clients, int seconds, bool insertsOnly)
{
    Outcome total;
    std::mutex mutex;
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    const auto until = start + std::chrono::seconds(seconds);
    // Clients are dealt out to the servers in turn: with two servers, even k goes to the first and
    // odd k to the second. k is captured by value because the loop goes on changing it while the
    // threads run; the rest can be captured by reference because all threads are joined before
    // drive returns.
    for (int k = 0; k < clients; ++k)
        threads.emplace_back([&, k] {
            Outcome mine;
            const int32_t c = DVKConnect(servers[static_cast<std::size_t>(k) % servers.size()].c_str(), 8444);
            // A client that cannot connect adds one error but no request, and its thread ends; the
            // other clients carry on. That single error is enough to make verify fail.
            if (c == 0) {
                std::lock_guard lock(mutex);
                ++total.errors;
                total.firstError = total.firstError.empty() ? "cannot connect" : total.firstError;
                return;
            }
            // Success is judged only by the first character: a good reply is XML and starts with
            // '<', while an error text or an empty reply does not. Failed calls are timed and
            // counted as requests too, so they are part of the rate and the percentiles. The time
            // includes building the request and converting the reply.
            auto timed = [&](const std::function<std::string()>& call) {
                const auto before = Clock::now();
                std::string reply = call();
                mine.latenciesMs.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - before).count());
                ++mine.requests;
                if (reply.empty() || reply.front() != '<') {
                    ++mine.errors;
                    if (mine.firstError.empty()) mine.firstError = reply.substr(0, 200);
                }
                return reply;
            };
            // The clock is read only between rounds, so a round begun just before the deadline
            // runs to its end. That is why the rate is computed from the time measured after the
            // joins and not from the requested seconds.
            for (long i = 0; Clock::now() < until && mine.requests < kMostRequestsPerClient; ++i) {
                if (!insertsOnly) {
                    timed([&] { return take(DVKExecuteXML(c, genParams().c_str())); });
                    timed([&] { return take(DVKGetQueryData(c, kCustomerQuery, "demo", kPassword)); });
                }
                // Series cycles through 1 to 3, the customer is fixed per client within 1 to 40,
                // and the item cycles through 1 to 60. Client 45 at i = 61 inserts series 2,
                // customer 6, item 2. Several clients therefore draw numbers from the same series
                // at the same time, which is what the duplicate check in verify is about.
                const int series = 1 + static_cast<int>(i % 3);
                const std::string reply = timed([&] {
                    return take(
                        DVKExecuteXML(c, insert(series, 1 + k % 40, 1 + static_cast<int>(i % 60)).c_str()));
                });
                // Only an acknowledged insert is recorded. Should the reply lack an attribute, -1
                // goes into the list, and verify then finds no document with that id.
                if (!reply.empty() && reply.front() == '<') {
                    mine.documents.push_back(numberAfter(reply, " ID=\""));
                    mine.numbers.emplace_back(series, numberAfter(reply, " DSRNUMBER=\""));
                }
            }
            DVKDisConnect(c);
            // Results are merged once per client, after its last request, so the lock never adds
            // to a measured latency.
            std::lock_guard lock(mutex);
            total.requests += mine.requests;
            total.errors += mine.errors;
            if (total.firstError.empty()) total.firstError = mine.firstError;
            total.latenciesMs.insert(total.latenciesMs.end(), mine.latenciesMs.begin(),
                                     mine.latenciesMs.end());
            total.documents.insert(total.documents.end(), mine.documents.begin(), mine.documents.end());
            total.numbers.insert(total.numbers.end(), mine.numbers.begin(), mine.numbers.end());
        });
    for (auto& t : threads) t.join();
    total.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return total;
}

// What an outsider can throw at a server without an account, while the clients work: slow
// connections that trickle a header byte now and then, and threads sending queries with
// random user names (each an unknown user the engine must refuse).
class Attack {
public:
    Attack(int port, int slowConnections, int floodThreads)
        : slow_(port, slowConnections, "GET /v1/health HTTP/1.1\r\n", std::string(100'000, 'x'),
                std::chrono::milliseconds(1000))
    {
        // The threads use stop_ and badLogins_, so they are started in the constructor's body,
        // when all members exist. Each has its own HTTP client.
        for (int t = 0; t < floodThreads; ++t)
            flood_.emplace_back([this, port, t] {
                dvk::testsupport::HttpTestClient client(port, false, std::chrono::seconds(30));
                for (long i = 0; !stop_; ++i) {
                    // The x keeps the names apart between threads: thread 1 at 11 gives nobody1x11
                    // and thread 11 at 1 gives nobody11x1, which would otherwise be the same name.
                    // A new name each time means no request repeats an earlier one.
                    const std::string user = "nobody" + std::to_string(t) + "x" + std::to_string(i);
                    client.post("/v1/query", "SELECT 1",
                                {{"Authorization", dvk::testsupport::basicAuthorization(user, "guess")}});
                    ++badLogins_;
                }
            });
    }
    ~Attack()
    {
        // The flag is looked at between requests, so the join waits for the request each thread
        // has in flight. After it no thread touches the members that are about to be destroyed.
        stop_ = true;
        for (auto& thread : flood_) thread.join();
    }
    Attack(const Attack&) = delete;
    Attack& operator=(const Attack&) = delete;
    long badLogins() const { return badLogins_; }

private:
    dvk::testsupport::SlowClients slow_;
    std::atomic<bool> stop_{false};
    std::atomic<long> badLogins_{0};
    std::vector<std::thread> flood_;
};

// The first request of a process hashes the password (slow on purpose); the rest find it
// in the engine's cache. Measure the steady state. The connection stays open for the run:
// the embedded engine closes, and forgets its cache, with its last connection.
class WarmConnection {
public:
    explicit WarmConnection(const std::string& server) : connection_(DVKConnect(server.c_str(), 8444))
    {
        if (connection_ == 0)
            throw std::runtime_error("cannot connect to " +
                                     (server.empty() ? std::string("the embedded engine") : server));
        // The reply is dropped: only the login and its cached result matter. No document is
        // inserted here, so warming a server does not disturb the counts in verify.
        take(DVKGetQueryData(connection_, kCustomerQuery, "demo", kPassword));
    }
    ~WarmConnection() { DVKDisConnect(connection_); }
    WarmConnection(const WarmConnection&) = delete;
    WarmConnection& operator=(const WarmConnection&) = delete;

private:
    int32_t connection_;
};

// The SQL must name its count N, because the value is read from that attribute. A count cannot be
// negative, so -1 from numberAfter means that the reply held no count, and the start of that reply
// goes into the exception.
long countThrough(const std::string& server, const std::string& sql)
{
    const int32_t c = DVKConnect(server.c_str(), 8444);
    const std::string reply = take(DVKGetQueryData(c, sql.c_str(), "demo", kPassword));
    DVKDisConnect(c);
    const long n = numberAfter(reply, " N=\"");
    if (n < 0) throw std::runtime_error("cannot count: " + reply.substr(0, 300));
    return n;
}

// The database is either a SQLite file path or a PostgreSQL URL. It has to run before a server or
// the embedded engine opens the database, since the demo user that every client logs in as comes
// from here.
void initDatabase(const Settings& settings, const std::string& database)
{
    std::string output;
    if (dvk::testsupport::runProgram({settings.vlqserver, "init", "--database", database, "--demo"}, &output,
                                     {{"VLQ_DEMO_PASSWORD", kPassword}}) != 0)
        throw std::runtime_error("vlqserver init failed: " + output);
}

// An embeddedRate of 0 leaves out the last column; main passes it for the baseline itself and for
// the insert-only run, whose mix of requests is not comparable. A phase at 500 requests a second
// against 2000 embedded shows 0.25. The flush makes each row appear as its phase ends, even
// through a pipe.
void printRow(const char* phase, Outcome& outcome, double embeddedRate)
{
    std::printf("%-34s %5.0f s %9ld %9.0f %8.2f %8.2f %7ld", phase, outcome.seconds, outcome.requests,
                outcome.rate(), outcome.percentile(0.5), outcome.percentile(0.99), outcome.errors);
    if (embeddedRate > 0) std::printf(" %10.2f", outcome.rate() / embeddedRate);
    std::printf("\n");
    if (!outcome.firstError.empty()) std::printf("  first error: %s\n", outcome.firstError.c_str());
    std::fflush(stdout);
}

// Every acknowledged document is stored, nothing else was, and no number was given twice.
bool verify(const std::string& server, const Outcome& outcome)
{
    long found = 0;
    constexpr std::size_t kChunk = 2000;
    // The ids go in groups to keep each statement's length bounded: 4,500 documents make three
    // queries of 2000, 2000 and 500. An id acknowledged twice matches only one row, so it shows up
    // as lost.
    for (std::size_t from = 0; from < outcome.documents.size(); from += kChunk) {
        std::string ids;
        for (std::size_t i = from; i < std::min(outcome.documents.size(), from + kChunk); ++i)
            ids += (ids.empty() ? "" : ",") + std::to_string(outcome.documents[i]);
        found += countThrough(server, "SELECT COUNT(*) AS N FROM FINTRADE WHERE ID IN (" + ids + ")");
    }
    const long stored = countThrough(server, "SELECT COUNT(*) AS N FROM FINTRADE");
    const long halfWritten = countThrough(server,
                                          "SELECT COUNT(*) AS N FROM FINTRADE F WHERE NOT EXISTS "
                                          "(SELECT 1 FROM STORETRADELINES L WHERE L.FTRID = F.ID)");
    const long duplicates = countThrough(server,
                                         "SELECT COUNT(*) AS N FROM (SELECT DSRID, DSRNUMBER FROM FINTRADE "
                                         "GROUP BY DSRID, DSRNUMBER HAVING COUNT(*) > 1) D");
    // Numbers run per series, so the pair is what must be unique: number 7 in series 1 and number
    // 7 in series 2 are no clash.
    const std::set<std::pair<long, long>> distinct(outcome.numbers.begin(), outcome.numbers.end());
    const long acknowledged = static_cast<long>(outcome.documents.size());
    std::printf(
        "  acknowledged %ld, stored %ld, acknowledged and found %ld, lost %ld, without their line %ld,\n"
        "  numbers given twice: %ld in the database, %ld among the replies\n",
        acknowledged, stored, found, acknowledged - found, halfWritten, duplicates,
        acknowledged - static_cast<long>(distinct.size()));
    return outcome.errors == 0 && found == acknowledged && stored == acknowledged && halfWritten == 0 &&
           duplicates == 0 && static_cast<long>(distinct.size()) == acknowledged;
}

Settings parse(int argc, char** argv)
{
    Settings settings;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // Advances the loop's own index, so the value is not read again as an option. Non-numeric
        // values make std::stoi throw, which ends in main's handler; numbers out of range are
        // clamped, so 500 clients become 256.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error(word + " needs a value");
            return argv[++i];
        };
        if (word == "--vlqserver")
            settings.vlqserver = next();
        else if (word == "--clients")
            settings.clients = std::clamp(std::stoi(next()), 1, 256);
        else if (word == "--seconds")
            settings.seconds = std::clamp(std::stoi(next()), 1, 600);
        else if (word == "--acceptance-seconds")
            settings.acceptanceSeconds = std::clamp(std::stoi(next()), 0, 600);
        else if (word == "--no-postgres")
            settings.postgres = false;
        else
            throw std::runtime_error("unknown argument " + word);
    }
    if (settings.vlqserver.empty()) throw std::runtime_error("--vlqserver PATH is required");
    return settings;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        const Settings settings = parse(argc, argv);
        dvk::testsupport::TempDir dir;
        std::printf("%d clients, each: login, customer query, insert, again; %d s per phase; %u cores\n\n",
                    settings.clients, settings.seconds, std::thread::hardware_concurrency());
        std::printf("%-34s %7s %9s %9s %8s %8s %7s %10s\n", "phase", "time", "requests", "req/s", "p50 ms",
                    "p99 ms", "errors", "÷ embedded");

        const std::string embeddedDb = dir.file("embedded.db");
        initDatabase(settings, embeddedDb);
        ::setenv("DVK_DATABASE", embeddedDb.c_str(), 1);
        ::unsetenv("DVK_SERVER");
        // The environment is set before this first embedded connection because the call itself
        // names no database. The object lives to the end of the try block, so the engine stays
        // open during the later phases too.
        WarmConnection warmEmbedded("");
        Outcome embedded = drive({""}, settings.clients, settings.seconds, false);
        const double embeddedRate = embedded.rate();
        printRow("embedded engine, SQLite", embedded, 0);

        const std::string sqliteDb = dir.file("served.db");
        initDatabase(settings, sqliteDb);
        {
            // The attack's connections all come from loopback, as the clients' do.
            ServerProcess server(settings.vlqserver, sqliteDb, {"--max-connections-per-address", "1000"});
            // Declared after the server, so it is destroyed first and disconnects while the
            // process is still running.
            WarmConnection warm(server.address());
            Outcome served = drive({server.address()}, settings.clients, settings.seconds, false);
            printRow("vlqserver, SQLite", served, embeddedRate);
            // The front end's part alone (slow connections), then with the engine's (bad logins).
            for (const int floodThreads : {0, 8}) {
                long badLogins = 0;
                Outcome attacked;
                {
                    Attack attack(server.port(), 200, floodThreads);
                    attacked = drive({server.address()}, settings.clients, settings.seconds, false);
                    // Read while the flood is still going, just after the clients finish. Leaving
                    // the block then joins the flood threads, so the next round starts without
                    // their load.
                    badLogins = attack.badLogins();
                }
                printRow(
                    floodThreads == 0 ? "vlqserver, SQLite, 200 slow conns" : "  ... and a bad-login flood",
                    attacked, embeddedRate);
                std::printf(
                    "  (%ld bad logins from %d threads; p99 %.2f x quiet)\n", badLogins, floodThreads,
                    served.percentile(0.99) > 0 ? attacked.percentile(0.99) / served.percentile(0.99) : 0.0);
            }
        }

        if (!settings.postgres) return 0;
        dvk::testsupport::PostgresCluster cluster(true);
        const std::string url = cluster.createDatabase("velquora_load");
        initDatabase(settings, url);
        ServerProcess first(settings.vlqserver, url);
        ServerProcess second(settings.vlqserver, url);
        const std::vector<std::string> both{first.address(), second.address()};
        WarmConnection warmFirst(both[0]), warmSecond(both[1]);
        Outcome pooled = drive(both, settings.clients, settings.seconds, false);
        printRow("2 x vlqserver, PostgreSQL", pooled, embeddedRate);

        if (settings.acceptanceSeconds == 0) return 0;
        // A fresh database, because the documents of the phase before would be counted as stored
        // but not acknowledged and make verify fail.
        const std::string acceptanceUrl = cluster.createDatabase("velquora_acceptance");
        initDatabase(settings, acceptanceUrl);
        ServerProcess one(settings.vlqserver, acceptanceUrl);
        ServerProcess two(settings.vlqserver, acceptanceUrl);
        WarmConnection warmOne(one.address()), warmTwo(two.address());
        Outcome inserts =
            drive({one.address(), two.address()}, settings.clients, settings.acceptanceSeconds, true);
        std::printf("\nacceptance: 2 x vlqserver on one PostgreSQL, %d clients inserting\n",
                    settings.clients);
        printRow("inserts", inserts, 0);
        const bool passed = verify(one.address(), inserts);
        std::printf("acceptance %s\n", passed ? "PASSED" : "FAILED");
        // The exit status is 0 for a pass, 1 for a failed acceptance check and 2 when a phase
        // could not be run at all.
        return passed ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "load_bench: %s\n", e.what());
        return 2;
    }
}
