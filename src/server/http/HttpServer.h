#pragma once
// Our small interface over the HTTP server: one handler sees every request as plain values,
// and the sockets, TLS, limits, worker pool and keep-alive live behind it.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/http/ClientAddress.h"

namespace velquora::http {

struct Request {
    std::string method;  // GET, POST, ... as sent (any token)
    std::string path;    // without the query string, %XX escapes decoded
    std::string body;
    std::optional<std::string> authorization;  // the Authorization header, when sent
    std::string acceptEncoding{};              // the Accept-Encoding header; empty when none
    std::string requestId{};                   // the id its reply carries (RequestId.h)
    // Whose request it is (ClientAddress.h): the peer, or the client a trusted proxy names.
    std::string clientAddress{};
    std::optional<std::string> idempotencyKey{};  // the Idempotency-Key header, when sent
    // Set once the client has closed or broken its connection while the request waits or
    // runs (a client that half-closes after sending counts as gone too). Never null when the
    // request came over a socket; work that can stop early may look at it.
    std::shared_ptr<const std::atomic<bool>> clientGone = nullptr;
};

struct Response {
    int status = 200;
    std::string body;  // UTF-8 text
    // Set: the body goes on with these pieces, asked for one at a time as the client takes
    // them, until an empty one (sent chunked).
    std::function<std::string()> more;
    std::string contentType = "text/plain; charset=utf-8";
    std::string contentEncoding;  // "gzip" once the server compressed the body; empty otherwise
    std::string allow;            // for 405: the methods the path takes
    std::string authenticate;     // for 401: the WWW-Authenticate challenge
    std::string user;             // who asked, for the request log only; never sent
    std::string outcome;          // a word for the request log (why it ended so); never sent
    std::string reason;           // what failed, for the request log when the server failed; never sent
    // A refusal with a code: the Velquora-Error header's value, and when to try again.
    std::string error;
    std::optional<std::chrono::seconds> retryAfter;
    // Who refused ("engine" or "server": the Velquora-Refused-By header); empty with no error.
    std::string refusedBy;
    // Filled by the server, for the debug log: the wait for a worker, the handler's time and
    // the store's part of it.
    std::chrono::microseconds queued{0};
    std::chrono::microseconds handled{0};
    std::chrono::microseconds inStore{0};
};

// A plain-text reply with that status.
Response textResponse(int status, std::string body);

using Handler = std::function<Response(const Request&)>;

// One finished request, for the log. Never holds a body or credentials.
struct LogEntry {
    std::chrono::system_clock::time_point time;  // when the request's first byte arrived
    std::string method;
    std::string path;
    int status = 0;
    std::chrono::microseconds duration{0};
    std::string user;
    std::string remote;
    // Set by the server for requests that never reached the handler ("header-too-large",
    // "busy", ...) and for replies that could not be delivered ("client-gone"); else the
    // handler's Response::outcome.
    std::string outcome;
    std::string reason;     // the handler's Response::reason
    std::string requestId;  // as sent in Velquora-Request-Id (RequestId.h)
    std::string error;      // the refusal's Velquora-Error code; empty for a success
    // Its stages, for the debug log: reading it, waiting for a worker, the handler (and the
    // store's part of that); the reply is what remains of duration.
    std::chrono::microseconds read{0};
    std::chrono::microseconds queued{0};
    std::chrono::microseconds handled{0};
    std::chrono::microseconds inStore{0};
};
using Logger = std::function<void(const LogEntry&)>;

struct TlsFiles {
    std::string certificate;  // PEM, the server's certificate (chain)
    std::string privateKey;   // PEM
};

// Every limit has a default that is safe on the open network; vlqserver serve has a flag for
// each (docs/SECURITY.md lists them).
struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 8444;  // 0: any free port (tests)
    std::optional<TlsFiles> tls;

    // Engine work runs on this many workers (0: defaultWorkerCount()); connections never hold one.
    unsigned workers = 0;
    // Requests waiting for a worker; beyond this they are answered 503 at once.
    std::size_t queueLimit = 256;
    // Workers one user, and one client address, may hold at once (0: a quarter and a half
    // of the workers, at least 1); their further requests wait in their own line, at most
    // this many per user and per address, and beyond it are refused "busy" at once.
    unsigned workersPerUser = 0;
    unsigned workersPerAddress = 0;
    std::size_t userQueueLimit = 32;
    std::size_t addressQueueLimit = 128;
    // Requests of one address that fail before anyone is known (no or bad credentials, a
    // body the server cannot read): this many a second, twice as many at once; beyond it the
    // address is refused "busy" with Retry-After at once (0: no limit).
    std::size_t failedPerAddress = 10;
    // Threads that run the sockets (0: one per two cores, at least one).
    unsigned ioThreads = 0;
    // Paths whose handler is cheap and never blocks: answered on the socket's thread, so a
    // health probe is never queued behind engine work. Nothing that touches the store.
    std::vector<std::string> inlinePaths{"/v1/health", "/v1/ready"};

    std::size_t headerLimit = std::size_t{8} * 1024;  // request line and headers, bytes
    std::size_t headerCountLimit = 100;
    std::size_t bodyLimit = std::size_t{1024} * 1024;  // after de-chunking, too
    // Replies this large or larger go gzipped to clients that offer gzip (a query reply of a
    // few thousand rows and up); smaller ones are not worth the processor time.
    std::size_t compressAbove = std::size_t{64} * 1024;

    // Each deadline holds for the whole phase, however the bytes trickle in.
    std::chrono::milliseconds headTimeout{10'000};   // from the request's first byte
    std::chrono::milliseconds bodyTimeout{30'000};   // from the end of the head
    std::chrono::milliseconds idleTimeout{5'000};    // waiting for a request's first byte
    std::chrono::milliseconds writeTimeout{60'000};  // the whole reply
    // Longest a request waits for a worker; then it is answered 503 with Retry-After.
    std::chrono::milliseconds queueWait{5'000};
    std::chrono::milliseconds tlsHandshakeTimeout{10'000};
    // On stop: how long the requests under way may take before their connections are closed.
    std::chrono::milliseconds drainTimeout{10'000};

    // Peers whose X-Forwarded-For is believed (ClientAddress.h); none by default.
    std::vector<AddressRange> trustedProxies;

    std::size_t maxConnections = 1024;
    std::size_t maxConnectionsPerAddress = 128;
};

// Workers for the engine: two per core, since a request may wait on the database as well.
unsigned defaultWorkerCount();

// What the server is doing now, for metrics.
struct ServerCounters {
    std::size_t openConnections = 0;
    std::size_t busyWorkers = 0;
    std::size_t queuedRequests = 0;
};

class HttpServer {
public:
    // Throws std::runtime_error when the TLS files cannot be loaded.
    HttpServer(const ServerOptions& options, Handler handler, Logger logger);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds the listening socket; returns the port (useful with port 0). Throws
    // std::runtime_error naming the address when it cannot.
    int bind();
    // Serves until stop(); returns once the requests under way have been answered, or the
    // drain deadline has closed their connections.
    void run();
    // Stops accepting at once and closes idle connections. Safe from any thread but a
    // handler, also before run() and more than once. Returns once run() has returned.
    void stop();
    // Loads the TLS files again (others when given); new connections use them, those open
    // keep theirs. Throws std::runtime_error (and keeps the old pair) when they cannot be loaded.
    void reloadTls(const std::optional<TlsFiles>& files = std::nullopt);
    // The per-request limits, timeouts and compression of `next` (header, body, compress-above,
    // the timeouts, drain) for the connections that begin from now on; everything else stays
    // as the server was made.
    void updateLimits(const ServerOptions& next);
    unsigned workers() const;
    // When the TLS certificate in use expires, in Unix seconds; nullopt without TLS.
    std::optional<std::int64_t> certificateNotAfter() const;
    ServerCounters counters() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velquora::http
