#include "server/vlqserver/ServeCommand.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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
#include "server/store/open/OpenStore.h"
#include "server/store/postgres/PostgresStore.h"
#include "server/vlqserver/Arguments.h"
#include "server/vlqserver/MemoryReturn.h"
#include "server/vlqserver/ServeSettings.h"
#include "server/vlqserver/ServerLimits.h"
#include "server/vlqserver/StartupChecks.h"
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
    "  SIGINT stops it once the requests under way are answered; SIGHUP loads the TLS pair again.\n"
    "  SETTINGS (each also a key of the file):\n";

namespace {

using http::LogLevel;

bool isLoopback(const std::string& host)
{
    return host == "127.0.0.1" || host == "::1" || host == "localhost" || host.rfind("127.", 0) == 0;
}

std::string shownHost(const std::string& host)
{
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

// Waits for the signals (blocked in every thread, so they queue for this one): SIGTERM and
// SIGINT stop the server, SIGHUP loads the TLS pair again. Gives up waiting once the server
// has stopped for another reason.
class SignalWatcher {
public:
    SignalWatcher(http::HttpServer& server, const http::ServerLog& log, bool tls)
        : server_(server), log_(log), tls_(tls)
    {
        thread_ = std::thread([this] { watch(); });
    }
    ~SignalWatcher()
    {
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
        const timespec poll{0, 200'000'000};
        while (!done_) {
            const int signal = sigtimedwait(&watched, nullptr, &poll);
            if (signal == SIGHUP) {
                reload();
            } else if (signal == SIGTERM || signal == SIGINT) {
                log_.event(LogLevel::Info, std::string(signal == SIGTERM ? "SIGTERM" : "SIGINT") +
                                               ": finishing the requests under way");
                server_.stop();
                return;
            }
        }
    }

    void reload()
    {
        if (!tls_) {
            log_.event(LogLevel::Info, "SIGHUP: no TLS pair to load again; nothing else is reopened");
            return;
        }
        try {
            server_.reloadTls();
            log_.event(LogLevel::Info, "SIGHUP: the TLS certificate and key were loaded again");
        } catch (const std::exception& e) {
            log_.event(
                LogLevel::Error,
                std::string("SIGHUP: the TLS pair could not be loaded; the old one stays: ") + e.what());
        }
    }

    http::HttpServer& server_;
    const http::ServerLog& log_;
    bool tls_;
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
    pthread_sigmask(SIG_BLOCK, &watched, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

// Each finished request: its line in the log and its counts.
http::Logger requestObserver(const http::ServerLog& log, http::Metrics* metrics)
{
    return [&log, metrics](const http::LogEntry& entry) {
        const char* outcome = http::requestOutcome(entry.outcome, entry.status);
        log.request(entry, outcome, entry.reason);
        if (metrics != nullptr) metrics->request(entry.path, outcome, entry.duration);
    };
}

// Each connection is a file descriptor: let the process have enough for the cap, within
// what the system allows.
void allowDescriptors(std::size_t connections, std::ostream& err)
{
    constexpr rlim_t kSpare = 64;  // the database, the log, the listening socket
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    const rlim_t wanted = static_cast<rlim_t>(connections) + kSpare;
    if (limit.rlim_cur >= wanted) return;
    limit.rlim_cur = std::min(wanted, limit.rlim_max);
    setrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < wanted)
        err << "vlqserver: warning: only " << limit.rlim_cur << " open files allowed; --max-connections "
            << connections << " cannot be reached" << std::endl;
}

}  // namespace

int runServe(const std::vector<std::string>& args, std::ostream& err)
{
    const ServeSettings settings = readServeSettings(args, kDefaultSettingsFile);
    err << std::flush;
    const http::ServerLog log(settings.logLevel, settings.logFormat, STDERR_FILENO);
    const bool postgres = store::postgres::isPostgresUrl(settings.database);

    takeOverSignals();
    if (!postgres) checkSqliteWritable(settings.database);
    std::shared_ptr<store::Store> store = store::openStore(settings.database, false, settings.reconnect);
    const unsigned workers =
        settings.server.workers != 0 ? settings.server.workers : http::defaultWorkerCount();
    engine::EngineOptions engineOptions = loginChecksWithin(settings.engine, workers);
    boundRetainedMemory();
    engineOptions.afterLargeReply = returnFreeMemory;
    auto engine = engine::makeEngine(store, engineOptions);
    std::unique_ptr<http::Metrics> metrics;
    if (settings.metrics) metrics = std::make_unique<http::Metrics>();

    http::RouteContext routes;
    routes.engine = engine.get();
    routes.metrics = metrics.get();
    routes.readiness = [store]() -> std::string {
        return store->hasSchema() ? std::string() : "the database has no Velquora tables";
    };
    http::HttpServer server(settings.server, http::serverRoutes(std::move(routes)),
                            requestObserver(log, metrics.get()));
    if (metrics) {
        metrics->setGauges([&server] {
            const http::ServerCounters counters = server.counters();
            return http::MetricGauges{counters.openConnections, counters.busyWorkers};
        });
    }
    allowDescriptors(settings.server.maxConnections, err);
    const int port = server.bind();
    const bool tls = settings.server.tls.has_value();
    if (!tls && !isLoopback(settings.server.host))
        log.event(LogLevel::Warn, "without tls-cert and tls-key, passwords cross the network in the clear");
    log.event(
        LogLevel::Info,
        std::string("vlqserver ") + kVersion + " serving " + (postgres ? "PostgreSQL" : "SQLite") + " on " +
            (tls ? "https://" : "http://") + shownHost(settings.server.host) + ":" + std::to_string(port) +
            " (TLS " + (tls ? "on" : "off") + ") with " + std::to_string(server.workers()) + " workers" +
            (settings.settingsFile.empty() ? std::string() : "; settings from " + settings.settingsFile) +
            (settings.metrics ? "" : "; metrics off"));
    {
        SignalWatcher watcher(server, log, tls);
        server.run();
    }
    log.event(LogLevel::Info, "stopped");
    return 0;
}

}  // namespace velquora::vlqserver
