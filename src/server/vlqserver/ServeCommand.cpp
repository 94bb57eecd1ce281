/*
 * Runs the server from start to stop: it reads the settings, blocks the signals, makes sure of the
 * database, builds the store, the engine and the HTTP server, binds, and serves until it is
 * stopped. Signals are blocked before the store and the engine are made, so that SignalWatcher, on
 * a thread of its own, is the one to take them during service. That thread shares the leaving flag
 * with the readiness route and calls stop(), which lets run() return on the main thread. The
 * objects in runServe refer to one another, so their order of declaration is also what keeps them
 * alive long enough.
 */
#include "server/vlqserver/ServeCommand.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <ostream>
#include <set>
#include <thread>

#include "server/engine/Engine.h"
#include "server/http/HttpServer.h"
#include "server/http/Metrics.h"
#include "server/http/Outcome.h"
#include "server/http/Routes.h"
#include "server/http/ServerLog.h"
#include "server/store/SchemaVersion.h"
#include "server/store/open/OpenStore.h"
#include "server/store/postgres/PostgresStore.h"
#include "server/vlqserver/Arguments.h"
#include "server/vlqserver/MemoryReturn.h"
#include "server/vlqserver/ServeSettings.h"
#include "server/vlqserver/ServerLimits.h"
#include "server/vlqserver/ServiceNotify.h"
#include "server/vlqserver/SettingsReload.h"
#include "server/vlqserver/StartupChecks.h"
#include "server/vlqserver/StoreWatch.h"
#include "server/vlqserver/Subcommands.h"

namespace velquora::vlqserver {

const char* const kServeUsage =
    "vlqserver serve [--config FILE] --database PATH|URL [--listen ADDR:PORT] [--tls-cert FILE --tls-key "
    "FILE]\n"
    "                [SETTINGS]\n"
    "  Serves the database (a SQLite file, or postgresql://user@host/db with the password in\n"
    "  PGPASSWORD or ~/.pgpass) over HTTP, or HTTPS with a certificate and key in PEM files.\n"
    "  Listens on 127.0.0.1:8444 unless told otherwise. Reads its settings from --config FILE,\n"
    "  or /etc/velquora/vlqserver.conf when it exists; a flag wins over the file. SIGTERM or\n"
    "  SIGINT stops it once the requests under way are answered; SIGHUP reads the settings again\n"
    "  (log, metrics, TLS pair, request and query limits change at once; the rest\n"
    "  after a restart).\n"
    "  SETTINGS (each also a key of the file):\n";

namespace {

using http::LogLevel;

// Compares text and resolves nothing: another name for this machine counts as reachable from the
// network and gets the warnings in runServe. The prefix covers the rest of the loopback range,
// such as 127.0.0.2.
bool isLoopback(const std::string& host)
{
    return host == "127.0.0.1" || host == "::1" || host == "localhost" || host.rfind("127.", 0) == 0;
}

std::string shownHost(const std::string& host)
{
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

// Waits for the signals (blocked in every thread, so they queue for this one): SIGTERM and
// SIGINT stop the server, SIGHUP reads the settings again. Gives up waiting once the server
// has stopped for another reason.
class SignalWatcher {
public:
    // Keeps references to the server, the log, the reload and the flag, so all four must outlive
    // the watcher. The drain period is copied.
    SignalWatcher(http::HttpServer& server, const http::ServerLog& log, SettingsReload& reload,
                  std::atomic<bool>& leaving, std::chrono::milliseconds drainPeriod)
        : server_(server), log_(log), reload_(reload), leaving_(leaving), drainPeriod_(drainPeriod)
    {
        // Started in the body, when the other members are initialised, because watch() reads them
        // at once.
        thread_ = std::thread([this] { watch(); });
    }
    ~SignalWatcher()
    {
        // A watcher that is still polling sees this within about 200 ms. Without it the join would
        // wait for a signal that may not come.
        done_ = true;
        thread_.join();
    }
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

private:
    void watch()
    {
        sigset_t watched;
        sigemptyset(&watched);
        for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&watched, signal);
        // 200 ms, the longest wait before done_ is looked at again. On a timeout sigtimedwait
        // returns -1, which matches no branch below, and the loop goes round.
        const timespec poll{0, 200'000'000};
        while (!done_) {
            const int signal = sigtimedwait(&watched, nullptr, &poll);
            if (signal == SIGHUP) {
                // The two messages bracket the reload for the service manager. The reload runs on
                // this thread, so a SIGTERM that arrives meanwhile stays pending and is taken on
                // the next turn.
                notifyServiceManager("RELOADING=1");
                reload_.reload();
                notifyServiceManager("READY=1");
            } else if (signal == SIGTERM || signal == SIGINT) {
                notifyServiceManager("STOPPING=1");
                drainThenStop(signal == SIGTERM ? "SIGTERM" : "SIGINT", watched);
                return;
            }
        }
    }

    // As a load balancer expects: /v1/ready fails at once while everything is still served,
    // so it stops sending new work; after the drain period the listener closes and the
    // requests under way finish. A second SIGTERM or SIGINT skips the rest of the period.
    void drainThenStop(const char* name, const sigset_t& watched)
    {
        // Set before the log line and the wait, so readiness fails from the first moment of the
        // drain.
        leaving_ = true;
        const auto ms = drainPeriod_.count();
        // Whole seconds and one digit of tenths, cut and not rounded: 5250 ms gives 5250 / 1000 =
        // 5 and 250 / 100 = 2, shown as 5.2 s.
        log_.event(LogLevel::Info, std::string(name) + ": /v1/ready fails now; serving " +
                                       std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100) +
                                       " s more, then finishing the requests under way");
        // A fixed end, so a SIGHUP in between does not start the period again: with 5 s and a
        // reload after 2 s, about 3 s are left. The steady clock keeps a change of the system time
        // out of it.
        const auto until = std::chrono::steady_clock::now() + drainPeriod_;
        for (;;) {
            const auto left = until - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) break;
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            // A timespec wants less than a full second in its second field: 2.5 s left becomes 2 s
            // and 500,000,000 ns.
            const timespec pause{static_cast<time_t>(ns / 1'000'000'000),
                                 static_cast<long>(ns % 1'000'000'000)};
            const int again = sigtimedwait(&watched, nullptr, &pause);
            if (again == SIGTERM || again == SIGINT) break;
            // No READY=1 after this reload, as the service manager has already been told
            // STOPPING=1.
            if (again == SIGHUP) reload_.reload();
        }
        log_.event(LogLevel::Info, "closing the listener; finishing the requests under way");
        // Called on the watcher's thread while the main thread is inside run().
        server_.stop();
    }

    http::HttpServer& server_;
    const http::ServerLog& log_;
    SettingsReload& reload_;
    // Owned by runServe and read by the readiness route on other threads, hence atomic.
    std::atomic<bool>& leaving_;
    std::chrono::milliseconds drainPeriod_;
    // Written by the destructor's thread and read by the watcher's.
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Before any thread starts: every thread inherits the mask, so only the watcher takes the
// signals. A client gone mid-reply must not kill the server with SIGPIPE either.
void takeOverSignals()
{
    sigset_t watched;
    sigemptyset(&watched);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&watched, signal);
    // sigtimedwait relies on this block: with the default action in force, SIGTERM, SIGINT or
    // SIGHUP would end the process before the watcher could take it.
    pthread_sigmask(SIG_BLOCK, &watched, nullptr);
    // A write to a closed connection then fails with an error that the writing code can handle.
    signal(SIGPIPE, SIG_IGN);
}

// Each finished request: its line in the log and its counts.
http::Logger requestObserver(const http::ServerLog& log, http::Metrics* metrics, StoreWatch& watch)
{
    // Holds the log and the watch by reference, so both must outlive the server that keeps this
    // observer; runServe declares them before it.
    return [&log, metrics, &watch](const http::LogEntry& entry) {
        const char* outcome = http::requestOutcome(entry.outcome, entry.status);
        // Only this path's unavailable error is passed to StoreWatch. The same error elsewhere is
        // just logged and counted.
        if (entry.path == "/v1/execute" && entry.error == "unavailable") watch.writeFailed();
        log.request(entry, outcome, entry.reason);
        if (metrics != nullptr) metrics->request(entry.path, outcome, entry.duration, entry.error);
    };
}

// Each connection is a file descriptor: let the process have enough for the cap, within
// what the system allows.
void allowDescriptors(std::size_t connections, std::ostream& err)
{
    constexpr rlim_t kSpare = 64;  // the database, the log, the listening socket
    rlimit limit{};
    // A limit that cannot be read is left as it is, without a warning.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    const rlim_t wanted = static_cast<rlim_t>(connections) + kSpare;
    if (limit.rlim_cur >= wanted) return;
    // A process may raise its soft limit up to the hard one without privileges. For 1000
    // connections 1064 descriptors are wanted; with a hard limit of 512 it asks for 512, and the
    // warning below names that number.
    limit.rlim_cur = std::min(wanted, limit.rlim_max);
    setrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < wanted)
        err << "vlqserver: warning: only " << limit.rlim_cur << " open files allowed; --max-connections "
            << connections << " cannot be reached" << std::endl;
}

// PostgreSQL down at start (the machine booting, the database restarting) is waited for
// with the reconnect back-off, as during service, instead of exiting. False when SIGTERM or
// SIGINT came first.
bool waitForPostgres(const ServeSettings& settings, const http::ServerLog& log)
{
    auto wait = settings.reconnect.first;
    bool told = false;
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    while (!store::postgres::postgresAnswers(settings.database)) {
        // One line for the whole outage, however many attempts it takes. The line that says
        // PostgreSQL answers appears only if this one did.
        if (!told) {
            log.event(LogLevel::Warn, "PostgreSQL does not answer yet; waiting for it");
            told = true;
        }
        const auto ms = wait.count();
        const timespec pause{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000};
        // The pause is also the wait for a stop: a signal gives its positive number, a timeout -1.
        // The signals must be blocked already, so one that comes during the connection attempt
        // stays pending until here. SIGHUP is not in the set and waits for the watcher.
        if (sigtimedwait(&stops, nullptr, &pause) > 0) return false;
        // Doubles up to the bound: with 0.1 s and 2 s the pauses are 0.1, 0.2, 0.4, 0.8, 1.6 and
        // then 2 s each time.
        wait = std::min(wait * 2, settings.reconnect.longest);
    }
    if (told) log.event(LogLevel::Info, "PostgreSQL answers");
    return true;
}

}  // namespace

int runServe(const std::vector<std::string>& args, std::ostream& err)
{
    const ServeSettings settings = readServeSettings(args, kDefaultSettingsFile);
    // The log gets the descriptor and not this stream, so text still buffered in err is written
    // out ahead of the log's first line.
    err << std::flush;
    // An explicit on or off wins. Unset, which is what auto leaves, asks whether standard error is
    // the journal.
    const bool priority =
        settings.logPriority.value_or(http::isJournalStream(STDERR_FILENO, std::getenv("JOURNAL_STREAM")));
    http::ServerLog log(settings.logLevel, settings.logFormat, STDERR_FILENO, priority);
    const bool postgres = store::postgres::isPostgresUrl(settings.database);

    // Must come before waitForPostgres, which takes signals with sigtimedwait, and before anything
    // below that may start a thread.
    takeOverSignals();
    if (!postgres) checkSqliteWritable(settings.database);
    if (postgres && !waitForPostgres(settings, log)) {
        log.event(LogLevel::Info, "stopped before PostgreSQL answered");
        // A stop asked for while waiting is an ordinary end, hence 0.
        return 0;
    }
    store::postgres::ConnectionPolicy connections;
    connections.reconnect = settings.reconnect;
    connections.poolSize = settings.poolSize;
    connections.poolWait = settings.poolWait;
    std::shared_ptr<store::Store> store = store::openStore(settings.database, false, connections);
    // 0 means that no number was set. It is settled before the server exists because the bound on
    // login checks depends on it.
    const unsigned workers =
        settings.server.workers != 0 ? settings.server.workers : http::defaultWorkerCount();
    engine::EngineOptions engineOptions = loginChecksWithin(settings.engine, workers);
    boundRetainedMemory();
    engineOptions.afterLargeReply = returnFreeMemory;
    auto engine = engine::makeEngine(store, engineOptions);
    // Counted even while off, so turning /metrics on by a reload shows whole counts.
    auto metrics = std::make_unique<http::Metrics>(kVersion, store::kSchemaVersion, settings.metricsInserts);
    // Shared between the routes, which read it on the server's threads, and the reload, which runs
    // on the watcher's thread.
    std::atomic<bool> metricsOn{settings.metrics};

    http::RouteContext routes;
    // The routes get plain pointers. The engine and the metrics are declared before the server and
    // so are destroyed after it.
    routes.engine = engine.get();
    routes.metrics = metrics.get();
    routes.metricsOn = &metricsOn;
    StoreWatch watch(store, log);
    std::atomic<bool> leaving{false};
    // Stopping is tested first, so readiness fails during the drain even while the database is
    // well.
    routes.readiness = [&watch, &leaving]() -> std::string {
        if (leaving.load()) return "the server is stopping";
        return watch.problem();
    };
    http::HttpServer server(settings.server, http::serverRoutes(std::move(routes)),
                            requestObserver(log, metrics.get(), watch));
    {
        // Set only now because the server and the metrics need each other: the routes were built
        // with the metrics, and the gauges read the server's counters. The lambda refers to the
        // server and the watch and reads them afresh at each call.
        metrics->setGauges([&server, &watch, store, engine = engine.get()] {
            const http::ServerCounters counters = server.counters();
            http::MetricGauges gauges;
            gauges.openConnections = counters.openConnections;
            gauges.busyWorkers = counters.busyWorkers;
            gauges.queuedRequests = counters.queuedRequests;
            const engine::LoginChecks checks = engine->loginChecks();
            gauges.loginChecksRunning = checks.running;
            gauges.loginChecksWaiting = checks.waiting;
            gauges.databaseUp = watch.up();
            // A store without a connection pool gives none, and the pool gauges then stay unset.
            if (const auto pool = store->pool())
                gauges.pool =
                    http::PoolGauges{pool->open, pool->inUse, pool->size, pool->waiting, pool->waits};
            gauges.certificateNotAfter = server.certificateNotAfter();
            return gauges;
        });
    }
    // Raised before the socket is bound, so the higher limit is in place when the first
    // connections come.
    allowDescriptors(settings.server.maxConnections, err);
    const int port = server.bind();
    const bool tls = settings.server.tls.has_value();
    if (!tls && !isLoopback(settings.server.host))
        log.event(LogLevel::Warn, "without tls-cert and tls-key, passwords cross the network in the clear");
    // Warned, not refused: containers often run as root inside a user namespace, and the
    // package's unit runs serve as velquora anyway.
    if (::geteuid() == 0)
        log.event(
            LogLevel::Warn,
            "running as root: a fault in the server would reach the whole machine; run it as a user of its "
            "own (the package's service runs as velquora)");
    // A server on loopback alone skips this look at the users.
    if (!isLoopback(settings.server.host)) {
        for (const std::string& user : usersWithTheDemoPassword(*engine)) {
            std::string warning = "the demo user " + user;
            warning +=
                " still has the demo password and this server is reachable from the network: change it "
                "with 'vlqserver user passwd ";
            warning += user;
            warning += "', or remove the user";
            log.event(LogLevel::Warn, warning);
        }
    }
    log.event(
        LogLevel::Info,
        std::string("vlqserver ") + kVersion + " serving " + (postgres ? "PostgreSQL" : "SQLite") + " on " +
            (tls ? "https://" : "http://") + shownHost(settings.server.host) + ":" + std::to_string(port) +
            " (TLS " + (tls ? "on" : "off") + ") with " + std::to_string(server.workers()) + " workers" +
            (settings.settingsFile.empty() ? std::string() : "; settings from " + settings.settingsFile) +
            (settings.metrics ? "" : "; metrics off"));
    {
        // The order inside this block matters: the watcher is destroyed first and joins its
        // thread, so the reload it uses is still there, and both are gone before the server and
        // the engine are.
        SettingsReload reload(args, kDefaultSettingsFile, settings, log, server, *engine, metricsOn);
        SignalWatcher watcher(server, log, reload, leaving, settings.drainPeriod);
        // Bound and listening: connections wait in the backlog until run() takes them.
        notifyServiceManager("READY=1");
        // Holds the main thread until the watcher calls stop() or the server ends for another
        // reason. Leaving the block then joins the watcher.
        server.run();
    }
    // Written after the join, so it follows the watcher's own lines in the log.
    log.event(LogLevel::Info, "stopped");
    return 0;
}

}  // namespace velquora::vlqserver
