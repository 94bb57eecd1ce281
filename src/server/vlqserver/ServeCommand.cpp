#include "server/vlqserver/ServeCommand.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <ctime>
#include <ostream>
#include <thread>

#include "server/engine/Engine.h"
#include "server/http/HttpServer.h"
#include "server/http/ListenAddress.h"
#include "server/http/RequestLog.h"
#include "server/http/Routes.h"
#include "server/store/open/OpenStore.h"
#include "server/store/postgres/PostgresStore.h"
#include "server/vlqserver/Arguments.h"

namespace velquora::vlqserver {

const char* const kServeUsage =
    "vlqserver serve --database PATH|URL [--listen ADDR:PORT] [--tls-cert FILE --tls-key FILE] [--threads "
    "N]\n"
    "  Serves the database (a SQLite file, or postgresql://user@host/db with the password in\n"
    "  PGPASSWORD or ~/.pgpass) over HTTP, or HTTPS with a certificate and key in PEM files.\n"
    "  Listens on 127.0.0.1:8444 unless told otherwise. SIGTERM or SIGINT stops it once the\n"
    "  requests under way are answered.\n";

namespace {

constexpr int kMostWorkers = 1024;

bool isLoopback(const std::string& host)
{
    return host == "127.0.0.1" || host == "::1" || host == "localhost" || host.rfind("127.", 0) == 0;
}

// Waits for SIGTERM or SIGINT (blocked in every thread, so they queue for this one) and
// stops the server; gives up waiting once the server has stopped for another reason.
class StopOnSignal {
public:
    explicit StopOnSignal(http::HttpServer& server, std::ostream& err) : server_(server), err_(err)
    {
        thread_ = std::thread([this] { watch(); });
    }
    ~StopOnSignal()
    {
        done_ = true;
        thread_.join();
    }

private:
    void watch()
    {
        sigset_t stopping;
        sigemptyset(&stopping);
        sigaddset(&stopping, SIGTERM);
        sigaddset(&stopping, SIGINT);
        const timespec poll{0, 200'000'000};
        while (!done_) {
            const int signal = sigtimedwait(&stopping, nullptr, &poll);
            if (signal == SIGTERM || signal == SIGINT) {
                err_ << "vlqserver: " << (signal == SIGTERM ? "SIGTERM" : "SIGINT")
                     << ": finishing the requests under way" << std::endl;
                server_.stop();
                return;
            }
        }
    }

    http::HttpServer& server_;
    std::ostream& err_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Before any thread starts: every thread inherits the mask, so only the watcher takes the
// stop signals. A client gone mid-reply must not kill the server with SIGPIPE either.
void takeOverSignals()
{
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGTERM);
    sigaddset(&stopping, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int runServe(const std::vector<std::string>& args, std::ostream& err)
{
    Arguments arguments(args, {"database", "listen", "tls-cert", "tls-key", "threads"}, {});
    if (!arguments.positional().empty())
        throw UsageError("serve takes no word '" + arguments.positional().front() + "'");
    const std::string database = arguments.required("database");

    http::ServerOptions options;
    if (auto listen = arguments.option("listen")) {
        auto address = http::parseListenAddress(*listen);
        if (!address)
            throw UsageError("--listen takes ADDR:PORT, [IPv6]:PORT, ADDR or :PORT, not '" + *listen + "'");
        options.host = address->host;
        options.port = address->port;
    } else {
        options.host = http::kDefaultHost;
        options.port = http::kDefaultPort;
    }
    const auto certificate = arguments.option("tls-cert");
    const auto key = arguments.option("tls-key");
    if (certificate.has_value() != key.has_value()) throw UsageError("--tls-cert and --tls-key go together");
    if (certificate) options.tls = http::TlsFiles{*certificate, *key};
    if (auto threads = arguments.count("threads", kMostWorkers))
        options.workers = static_cast<unsigned>(*threads);

    takeOverSignals();
    auto engine = engine::makeEngine(store::openStore(database, false), engine::EngineOptions{});
    http::HttpServer server(options, http::engineRoutes(*engine), http::standardErrorLogger());
    const int port = server.bind();
    if (!options.tls && !isLoopback(options.host))
        err << "vlqserver: warning: without --tls-cert, passwords cross the network in the clear"
            << std::endl;
    err << "vlqserver: serving " << (store::postgres::isPostgresUrl(database) ? "PostgreSQL" : "SQLite")
        << " on " << (options.tls ? "https://" : "http://")
        << (options.host.find(':') != std::string::npos ? "[" + options.host + "]" : options.host) << ":"
        << port << " with " << server.workers() << " workers" << std::endl;
    {
        StopOnSignal watcher(server, err);
        server.run();
    }
    err << "vlqserver: stopped" << std::endl;
    return 0;
}

}  // namespace velquora::vlqserver
