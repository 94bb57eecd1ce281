/*
 * Puts the HTTP server together and runs its life from binding to draining. The constructor builds
 * the worker pool, failure limiter, session environment and listener; run() binds if needed, then
 * serves on the io_context until no work is left there. stop() posts beginStop() to the io_context
 * and waits for run() to finish, while watchDrain() polls until the connections are gone. A stop
 * is final: a later run() returns at once.
 */
#include "server/http/HttpServer.h"

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "server/engine/Cores.h"
#include "server/http/Connections.h"
#include "server/http/FailedRequests.h"
#include "server/http/Listener.h"
#include "server/http/Session.h"
#include "server/http/TlsContext.h"
#include "server/http/WorkerPool.h"

namespace velquora::http {

namespace {

unsigned cores()
{
    return engine::usableCores();
}

// How often a stopping server looks whether its connections are all gone.
constexpr auto kDrainPoll = std::chrono::milliseconds(20);

}  // namespace

Response textResponse(int status, std::string body)
{
    Response response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

unsigned defaultWorkerCount()
{
    return 2 * cores();
}

struct HttpServer::Impl {
    // Declared in the order they may be torn down in reverse: the pool (whose jobs hold
    // sessions and post to the io_context) goes first, the io_context (whose handlers hold
    // sessions) next, then what sessions use.
    ServerOptions options;
    // Starts from options, so it must be declared after it.
    LiveOptions live{options};
    Handler handler;
    Logger logger;
    std::unique_ptr<TlsContext> tls;
    Connections connections;
    std::atomic<bool> stopping{false};
    boost::asio::io_context io;
    std::unique_ptr<WorkerPool> pool;
    std::unique_ptr<FailedRequests> failed;
    std::unique_ptr<SessionEnvironment> environment;
    std::shared_ptr<Listener> listener;
    boost::asio::steady_timer drainTimer{io};
    // Used only by beginStop() and the timer handlers it leads to, which follow one another, so it
    // needs no lock.
    std::chrono::steady_clock::time_point drainUntil;

    // Guards the stop and run flags below, through which run() and stop() agree on who acts.
    std::mutex mutex;
    std::condition_variable changed;
    bool bound = false;
    bool stopRequested = false;
    bool running = false;
    bool stopSent = false;

    Impl(const ServerOptions& o, Handler h, Logger l)
        : options(o),
          handler(std::move(h)),
          logger(std::move(l)),
          tls(o.tls ? std::make_unique<TlsContext>(*o.tls) : nullptr),
          connections(o.maxConnections, o.maxConnectionsPerAddress)
    {
    }

    // On the io_context: no new connections, idle ones closed, the others finish their request.
    void beginStop()
    {
        stopping = true;
        listener->stop();
        connections.stopAll(false);
        // Read from the live limits, so a timeout changed by updateLimits() holds for a stop that
        // begins later.
        drainUntil = std::chrono::steady_clock::now() + live.current()->drainTimeout;
        watchDrain();
    }

    void watchDrain()
    {
        // Returning without setting the timer again leaves the io_context without this work, so
        // that run() can end.
        if (connections.open() == 0) return;
        // Once the time is up, each further poll drops and closes again until no connection is
        // open. Queued jobs hold sessions, so they are dropped first.
        if (std::chrono::steady_clock::now() >= drainUntil) {
            pool->dropQueued();
            connections.stopAll(true);
        }
        drainTimer.expires_after(kDrainPoll);
        drainTimer.async_wait([this](boost::system::error_code ec) {
            // An error means the wait was cancelled, and the polling ends there.
            if (!ec) watchDrain();
        });
    }
};

// The order matters: the environment takes the pool and the failure limiter, and the listener
// takes the environment, so each must exist before the next is made. Impl lives on the heap, so
// its members keep their addresses.
HttpServer::HttpServer(const ServerOptions& options, Handler handler, Logger logger)
    : impl_(std::make_unique<Impl>(options, std::move(handler), std::move(logger)))
{
    const unsigned workers = options.workers != 0 ? options.workers : defaultWorkerCount();
    impl_->pool = std::make_unique<WorkerPool>(workers, options.queueLimit,
                                               PoolShares{options.workersPerUser, options.workersPerAddress,
                                                          options.userQueueLimit, options.addressQueueLimit});
    const auto perSecond = static_cast<double>(options.failedPerAddress);
    // The burst is two seconds' worth: 5 allows 10 failures at once, then 5 a second. Zero turns
    // the limit off.
    impl_->failed = std::make_unique<FailedRequests>(perSecond, 2 * perSecond);
    impl_->environment = std::make_unique<SessionEnvironment>(
        SessionEnvironment{impl_->options, impl_->live, impl_->handler, impl_->logger, *impl_->pool,
                           *impl_->failed, impl_->stopping});
    impl_->listener =
        std::make_shared<Listener>(impl_->io, impl_->connections, *impl_->environment, impl_->tls.get());
}

HttpServer::~HttpServer()
{
    stop();
    // Jobs still queued are dropped, the ones running finish; then the io_context goes.
    impl_->pool.reset();
}

// Calling this before run() tells the caller the port; run() then skips its own bind.
int HttpServer::bind()
{
    const int port = impl_->listener->bind(impl_->options.host, impl_->options.port);
    std::lock_guard lock(impl_->mutex);
    impl_->bound = true;
    return port;
}

void HttpServer::run()
{
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->stopRequested) return;
    }
    if (!impl_->bound) bind();
    {
        std::lock_guard lock(impl_->mutex);
        // Checked again because a stop may have come during bind(). Setting running under the same
        // lock means stop() is either seen here or sees running and posts its work.
        if (impl_->stopRequested) return;
        impl_->running = true;
    }
    // No thread runs the io_context yet, so a beginStop() posted by now still executes after the
    // start.
    impl_->listener->start();
    // Half the cores but at least one, as 1 / 2 is 0 on a single core.
    const unsigned ioThreads =
        impl_->options.ioThreads != 0 ? impl_->options.ioThreads : std::max(1u, cores() / 2);
    std::vector<std::thread> extra;
    // Counts from 1 because the calling thread serves too: 4 threads means 3 extra.
    for (unsigned i = 1; i < ioThreads; ++i) extra.emplace_back([this] { impl_->io.run(); });
    impl_->io.run();
    for (auto& thread : extra) thread.join();
    {
        // Cleared only after the joins, so a waiting stop() returns once no thread is left in the
        // io_context.
        std::lock_guard lock(impl_->mutex);
        impl_->running = false;
    }
    impl_->changed.notify_all();
}

// Must not be called from a thread serving the io_context: it would wait for run(), which waits
// for that thread. Before run() has begun it only leaves the flag and returns.
void HttpServer::stop()
{
    std::unique_lock lock(impl_->mutex);
    impl_->stopRequested = true;
    if (!impl_->running) return;
    // Several threads may call stop(); the first posts the work and all of them wait.
    if (!impl_->stopSent) {
        impl_->stopSent = true;
        boost::asio::post(impl_->io, [impl = impl_.get()] { impl->beginStop(); });
    }
    impl_->changed.wait(lock, [this] { return !impl_->running; });
}

// Does nothing on a server made without TLS, so a reload cannot turn TLS on.
void HttpServer::reloadTls(const std::optional<TlsFiles>& files)
{
    if (impl_->tls) impl_->tls->reload(files);
}

void HttpServer::updateLimits(const ServerOptions& next)
{
    // Only what a connection reads per request; the rest stays as the server was made.
    ServerOptions limits = *impl_->live.current();
    limits.headerLimit = next.headerLimit;
    limits.headerCountLimit = next.headerCountLimit;
    limits.bodyLimit = next.bodyLimit;
    limits.compressAbove = next.compressAbove;
    limits.headTimeout = next.headTimeout;
    limits.bodyTimeout = next.bodyTimeout;
    limits.idleTimeout = next.idleTimeout;
    limits.writeTimeout = next.writeTimeout;
    limits.tlsHandshakeTimeout = next.tlsHandshakeTimeout;
    limits.drainTimeout = next.drainTimeout;
    impl_->live.set(limits);
}

std::optional<std::int64_t> HttpServer::certificateNotAfter() const
{
    if (!impl_->tls) return std::nullopt;
    return impl_->tls->notAfter();
}

unsigned HttpServer::workers() const
{
    return impl_->pool->size();
}

// Three separate readings, not one snapshot: a job that leaves the queue between the last two can
// show in neither.
ServerCounters HttpServer::counters() const
{
    return ServerCounters{impl_->connections.open(), impl_->pool->busy(), impl_->pool->queued()};
}

}  // namespace velquora::http
