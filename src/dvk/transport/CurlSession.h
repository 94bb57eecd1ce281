#pragma once
// One libcurl easy handle and the connection it keeps alive between requests. It knows HTTP
// and the limits of one exchange; what a Velquora reply is, it leaves to its caller.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dvk::transport {

struct CurlLimits {
    std::chrono::milliseconds connectTimeout{3000};
    // A reply that stalls below lowSpeedBytes per second for lowSpeedTime fails even within
    // the request's timeout.
    long lowSpeedBytes = 1;
    std::chrono::seconds lowSpeedTime{30};
    // Enforced while the body arrives, announced or chunked.
    std::uint64_t maxReplyBytes = 256ULL << 20;
    // PEM certificates trusted in addition to the system's; empty = the system's only.
    std::string caFile;
};

struct HttpResponse {
    long status = 0;
    std::string contentType;      // as sent; empty when none
    std::string contentEncoding;  // as sent; empty when none
    // The Velquora headers, as sent; empty when none: a refusal's code, the part of the
    // server that refused (Velquora-Refused-By), the wait, and the request's id.
    std::string velquoraError;
    std::string refusedBy;
    std::string retryAfter;
    std::string requestId;
    std::string body;
};

struct HttpRequest {
    std::string url;
    bool post = false;
    std::string_view body;  // must outlive perform()
    // false: once any byte of the body has gone, the request is never sent again, not even
    // by libcurl's own retry on a kept-alive connection that turned out to be closed.
    bool resendable = true;
    std::vector<std::string> headers;  // "Name: value"
    std::chrono::milliseconds timeout{60000};
    // For a body taken as it comes: asked once, when its first bytes arrive, with the reply's
    // head (status, type, encoding); true sends the body, gzip inflated, to takeBody instead of
    // into the response. What takeBody throws ends the transfer and leaves perform().
    std::function<bool(const HttpResponse& head)> streamBody;
    std::function<void(std::string_view)> takeBody;
};

enum class HttpFailure {
    None,
    Resolve,          // the name (or the proxy's) does not resolve
    Connect,          // nobody accepts the connection
    Timeout,          // the request's timeout
    Stalled,          // under the low-speed limit for its time, well within the timeout
    Broken,           // the connection broke or closed without an answer
    BrokenAfterSend,  // it broke after the body went, and the request may not go again
    TooLarge,         // the reply is over the limit
    BadEncoding,      // a streamed gzip body does not inflate
    Unframed,         // a success with neither Content-Length nor chunks: its end is not known
    TlsUntrusted,     // the certificate is not trusted or does not name the host
    TlsHandshake,     // TLS could not be set up
    CaFile,           // the CA file cannot be used
    Other,
};

struct HttpOutcome {
    HttpFailure failure = HttpFailure::None;
    std::string detail;            // libcurl's own words, for the message
    HttpResponse response;         // when failure is None; no body when it was streamed
    bool streamed = false;         // the body went to takeBody
    std::uint64_t bytesTaken = 0;  // how much of it, inflated: even when the transfer failed
};

struct CurlFunctions;

class CurlSession {
public:
    explicit CurlSession(CurlLimits limits);
    ~CurlSession();
    CurlSession(const CurlSession&) = delete;
    CurlSession& operator=(const CurlSession&) = delete;

    // One request at a time; throws std::bad_alloc when libcurl runs out of memory.
    HttpOutcome perform(const HttpRequest& request);
    // True while the connection of the last request is still open and the server has neither
    // closed it nor sent anything unasked on it: a next request can go on it.
    bool hasOpenConnection() const;

private:
    const CurlFunctions& curl_;
    void* easy_;  // CURL*, kept out of this header
    CurlLimits limits_;
    std::vector<char> errorBuffer_;
};

}  // namespace dvk::transport
