#include "server/http/HttpServer.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "server/http/ErrorTexts.h"

namespace velquora::http {

namespace {

// What the log needs to know about the request a worker is serving. cpp-httplib serves a
// connection on one worker from first byte to last, so a thread-local record follows each
// request from routing to the log line.
struct RequestRecord {
    bool routed = false;
    std::chrono::system_clock::time_point time;
    std::chrono::steady_clock::time_point start;
    std::string user;
    std::string outcome;
    std::string reason;
};
thread_local RequestRecord tRecord;

Request ourRequest(const httplib::Request& in)
{
    Request out;
    out.method = in.method;
    out.path = in.path;
    out.body = in.body;
    if (in.has_header("Authorization")) out.authorization = in.get_header_value("Authorization");
    return out;
}

void fill(httplib::Response& out, const Response& in)
{
    out.status = in.status;
    out.set_content(in.body, in.contentType.c_str());
    if (!in.allow.empty()) out.set_header("Allow", in.allow);
    if (!in.authenticate.empty()) out.set_header("WWW-Authenticate", in.authenticate);
}

std::unique_ptr<httplib::Server> makeServer(const ServerOptions& options)
{
    if (!options.tls) return std::make_unique<httplib::Server>();
    auto server = std::make_unique<httplib::SSLServer>(options.tls->certificate.c_str(),
                                                       options.tls->privateKey.c_str());
    if (!server->is_valid())
        throw std::runtime_error("Cannot use the TLS certificate " + options.tls->certificate +
                                 " with the key " + options.tls->privateKey +
                                 " (missing, unreadable, not PEM, or not a pair)");
    return server;
}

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
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return std::max(32u, 8 * cores);
}

struct HttpServer::Impl {
    ServerOptions options;
    Handler handler;
    Logger logger;
    unsigned workers = 0;
    std::unique_ptr<httplib::Server> server;

    std::mutex mutex;
    std::condition_variable changed;
    bool stopRequested = false;
    bool running = false;
    bool stopSent = false;
    // The listening socket, seen as cpp-httplib creates it.
    std::atomic<socket_t> listening{INVALID_SOCKET};

    void dispatch(const httplib::Request& in, httplib::Response& out)
    {
        Response response;
        try {
            response = handler(ourRequest(in));
        } catch (const std::exception& e) {
            response = textResponse(500, serverFailureText(e.what()));
            response.outcome = "error";
            response.reason = e.what();
        }
        tRecord.user = response.user;
        tRecord.outcome = response.outcome;
        tRecord.reason = response.reason;
        fill(out, response);
    }

    void log(const httplib::Request& in, const httplib::Response& out)
    {
        LogEntry entry;
        entry.method = in.method;
        entry.path = in.path;
        entry.status = out.status;
        entry.remote = in.remote_addr;
        if (tRecord.routed) {
            entry.time = tRecord.time;
            entry.duration = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::steady_clock::now() - tRecord.start);
            entry.user = std::move(tRecord.user);
            entry.outcome = std::move(tRecord.outcome);
            entry.reason = std::move(tRecord.reason);
        } else {
            entry.time = std::chrono::system_clock::now();
        }
        tRecord = RequestRecord{};
        try {
            logger(entry);
        } catch (...) {
            // A log that cannot be written must not cost the client its answer.
        }
    }

    void configure()
    {
        server->new_task_queue = [n = workers] { return new httplib::ThreadPool(n); };
        server->set_tcp_nodelay(true);
        // cpp-httplib's default adds SO_REUSEPORT, which lets a second server bind a port in
        // use and silently share its clients: a busy port must be an error.
        server->set_socket_options([this](socket_t sock) {
            int on = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            listening = sock;
        });
        server->set_keep_alive_max_count(options.keepAliveMaxCount);
        server->set_keep_alive_timeout(options.keepAliveTimeout.count());
        server->set_read_timeout(options.readTimeout.count());
        server->set_write_timeout(options.writeTimeout.count());
        server->set_payload_max_length(options.bodyLimit);

        server->set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
            tRecord.routed = true;
            tRecord.time = std::chrono::system_clock::now();
            tRecord.start = std::chrono::steady_clock::now();
            tRecord.user.clear();
            return httplib::Server::HandlerResponse::Unhandled;
        });
        auto route = [this](const httplib::Request& in, httplib::Response& out) { dispatch(in, out); };
        const std::string any = ".*";
        server->Get(any, route);
        server->Post(any, route);
        server->Put(any, route);
        server->Patch(any, route);
        server->Delete(any, route);
        server->Options(any, route);

        // Failures cpp-httplib answers itself (malformed request, body over the limit) get
        // a text too: every reply body says what went wrong.
        server->set_error_handler(httplib::Server::HandlerWithResponse(
            [limit = options.bodyLimit](const httplib::Request&, httplib::Response& out) {
                if (!out.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
                out.set_content(protocolErrorText(out.status, limit), "text/plain; charset=utf-8");
                return httplib::Server::HandlerResponse::Handled;
            }));
        server->set_exception_handler(
            [](const httplib::Request&, httplib::Response& out, const std::exception_ptr&) {
                out.status = 500;
                out.set_content(serverFailureText("unexpected failure"), "text/plain; charset=utf-8");
            });
        server->set_logger(
            [this](const httplib::Request& in, const httplib::Response& out) { log(in, out); });
    }
};

HttpServer::HttpServer(const ServerOptions& options, Handler handler, Logger logger)
    : impl_(std::make_unique<Impl>())
{
    impl_->options = options;
    impl_->handler = std::move(handler);
    impl_->logger = std::move(logger);
    impl_->workers = options.workers != 0 ? options.workers : defaultWorkerCount();
    impl_->server = makeServer(options);
    impl_->configure();
}

HttpServer::~HttpServer()
{
    stop();
}

int HttpServer::bind()
{
    const auto& options = impl_->options;
    errno = 0;
    int port = options.port;
    bool bound = false;
    if (port == 0) {
        port = impl_->server->bind_to_any_port(options.host);
        bound = port > 0;
    } else {
        bound = impl_->server->bind_to_port(options.host, port);
    }
    if (!bound) {
        const int error = errno;
        throw std::runtime_error("Cannot listen on " + options.host + ":" + std::to_string(options.port) +
                                 (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
    }
    // cpp-httplib queues only 5 connections waiting to be accepted; a desk of clients
    // connecting at once would have their connects dropped and retried a second later.
    if (impl_->listening != INVALID_SOCKET) ::listen(impl_->listening, SOMAXCONN);
    return port;
}

void HttpServer::run()
{
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->stopRequested) return;
        impl_->running = true;
    }
    impl_->changed.notify_all();
    impl_->server->listen_after_bind();
    {
        std::lock_guard lock(impl_->mutex);
        impl_->running = false;
    }
    impl_->changed.notify_all();
}

void HttpServer::stop()
{
    std::unique_lock lock(impl_->mutex);
    impl_->stopRequested = true;
    if (!impl_->running) return;
    // run() has begun but cpp-httplib may not be listening yet, and its stop() does nothing
    // until then (and must not be called twice): wait for it to listen, stop it once, and
    // wait for the requests under way.
    while (impl_->running) {
        if (!impl_->stopSent && impl_->server->is_running()) {
            impl_->server->stop();
            impl_->stopSent = true;
        }
        impl_->changed.wait_for(lock, std::chrono::milliseconds(5));
    }
}

unsigned HttpServer::workers() const
{
    return impl_->workers;
}

}  // namespace velquora::http
