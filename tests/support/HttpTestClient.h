#pragma once
// A small HTTP/1.1 client for tests, plain or TLS, every wait bounded: requests on one
// connection kept alive, and raw bytes on a socket of their own, to see how a server takes
// what no proper client sends.
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dvk::testsupport {

struct HttpReply {
    int status = 0;
    std::string body;
    std::map<std::string, std::string> headers;  // names in lower case

    std::string header(const std::string& lowerName) const
    {
        auto found = headers.find(lowerName);
        return found == headers.end() ? std::string() : found->second;
    }
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

class HttpTestClient {
public:
    // tls: HTTPS without checking the certificate (readiness and attacks; trust is tested
    // elsewhere).
    explicit HttpTestClient(int port, bool tls = false,
                            std::chrono::milliseconds timeout = std::chrono::seconds(5));
    ~HttpTestClient();
    HttpTestClient(const HttpTestClient&) = delete;
    HttpTestClient& operator=(const HttpTestClient&) = delete;

    // nullopt when the connection failed or no whole reply came in time. The connection is
    // kept for the next request while the server keeps it alive.
    std::optional<HttpReply> send(const std::string& method, const std::string& target,
                                  const std::string& body = {}, const HttpHeaders& headers = {});
    std::optional<HttpReply> get(const std::string& target) { return send("GET", target); }
    std::optional<HttpReply> post(const std::string& target, const std::string& body,
                                  const HttpHeaders& headers = {})
    {
        return send("POST", target, body, headers);
    }
    // Connections opened so far.
    int connections() const { return connections_; }

private:
    struct Link;
    bool open();
    int port_;
    bool tls_;
    std::chrono::milliseconds timeout_;
    std::unique_ptr<Link> link_;
    int connections_ = 0;
};

// "Basic base64(user:password)".
std::string basicAuthorization(const std::string& user, const std::string& password);

// A blocking socket connected to 127.0.0.1:port with receive and send timeouts; -1 on failure.
int connectLoopback(int port, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Writes the bytes on a fresh connection and returns what came back: up to the end of the
// reply, until the server closed, or until the timeout.
std::string rawExchange(int port, const std::string& bytes,
                        std::chrono::milliseconds timeout = std::chrono::seconds(5));

// The reply in raw bytes, parsed; nullopt when they are not one whole HTTP reply.
std::optional<HttpReply> parseReply(const std::string& bytes);

}  // namespace dvk::testsupport
