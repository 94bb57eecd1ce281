#pragma once
// Our small interface over cpp-httplib's server: one handler sees every request as plain
// values, and the socket, TLS, pool and keep-alive settings live behind it.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velquora::http {

struct Request {
    std::string method;  // GET, POST, ...
    std::string path;    // without the query string
    std::string body;
    std::optional<std::string> authorization;  // the Authorization header, when sent
};

struct Response {
    int status = 200;
    std::string body;  // UTF-8 text
    std::string contentType = "text/plain; charset=utf-8";
    std::string allow;         // for 405: the methods the path takes
    std::string authenticate;  // for 401: the WWW-Authenticate challenge
    std::string user;          // who asked, for the request log only; never sent
    std::string outcome;       // a word for the request log (why it ended so); never sent
    std::string reason;        // what failed, for the request log when the server failed; never sent
};

// A plain-text reply with that status.
Response textResponse(int status, std::string body);

using Handler = std::function<Response(const Request&)>;

// One finished request, for the log. Never holds a body or credentials.
struct LogEntry {
    std::chrono::system_clock::time_point time;  // when the request arrived
    std::string method;
    std::string path;
    int status = 0;
    std::chrono::microseconds duration{0};
    std::string user;
    std::string remote;
    std::string outcome;  // the handler's Response::outcome; empty when it did not answer
    std::string reason;   // the handler's Response::reason
};
using Logger = std::function<void(const LogEntry&)>;

struct TlsFiles {
    std::string certificate;  // PEM, the server's certificate (chain)
    std::string privateKey;   // PEM
};

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 8444;  // 0: any free port (tests)
    std::optional<TlsFiles> tls;
    std::size_t bodyLimit = std::size_t{1024} * 1024;
    // 0: the default for this machine (see defaultWorkerCount).
    unsigned workers = 0;
    // A kept-alive connection holds a worker while it waits for its next request, so an
    // idle client must let go soon.
    std::chrono::seconds keepAliveTimeout{2};
    std::size_t keepAliveMaxCount = 10'000;
    std::chrono::seconds readTimeout{10};
    std::chrono::seconds writeTimeout{10};
};

// cpp-httplib serves each connection on one worker for the connection's life, so the
// pool must cover the clients that keep a connection open, not only the cores.
unsigned defaultWorkerCount();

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
    // Serves until stop(); returns after the requests under way have been answered.
    void run();
    // Safe from any thread but a handler, also before run() and more than once. Returns once
    // run() has returned.
    void stop();
    unsigned workers() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velquora::http
