#pragma once
// A Velquora server over HTTP(S): one kept-alive connection per library connection, opened
// again by the next call when the server has closed it or gone away. One round trip per
// call: the health of the server is asked once, when a connection to it is first made.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "dvk/transport/CurlSession.h"
#include "dvk/transport/HttpAddress.h"
#include "dvk/transport/Transport.h"

namespace dvk::transport {

struct HttpOptions {
    std::string caFile;  // PEM file of extra trusted certificates (DVK_CA_FILE); empty = the system's
    std::chrono::milliseconds connectTimeout{3000};
    // A call waits for the engine's time limit on queries and for a busy server's queue.
    std::chrono::milliseconds replyTimeout{60000};
    std::chrono::milliseconds healthTimeout{3000};
    std::uint64_t maxReplyBytes = 256ULL << 20;
    // A reply that stalls (under 1 byte/s) this long fails even within replyTimeout.
    std::chrono::seconds stallTimeout{30};

    bool operator==(const HttpOptions&) const = default;
};

class HttpTransport final : public Transport {
public:
    // Throws TransportError (Setting) when the CA file cannot be read as PEM certificates.
    HttpTransport(HttpAddress address, const HttpOptions& options);
    ~HttpTransport() override;

    // Throws TransportError when the server does not say it is healthy within the health timeout.
    void checkHealth();

    using Transport::execute;
    using Transport::query;
    using Transport::queryInPieces;
    std::string execute(std::string_view document, AnswerNote& note) override;
    std::string query(std::string_view sqlUtf8, std::string_view userUtf8, std::string_view passwordUtf8,
                      AnswerNote& note) override;
    // A data packet handed on as its bytes arrive; other replies whole, as query() gives them.
    void queryInPieces(std::string_view sqlUtf8, std::string_view userUtf8, std::string_view passwordUtf8,
                       const std::function<void(std::string_view)>& take, AnswerNote& note) override;
    std::string describe() const override;

    // Whether this transport reaches that server with those options.
    bool serves(const HttpAddress& address, const HttpOptions& options) const;
    // True while its kept-alive connection is open: a new caller can use it without asking
    // the server's health again.
    bool keptAlive();

private:
    HttpRequest queryRequest(std::string_view sqlUtf8, std::string_view userUtf8,
                             std::string_view passwordUtf8) const;
    // Throws TransportError when no reply came; a broken kept-alive link is tried once more.
    HttpOutcome performQuery(const HttpRequest& request);

    HttpAddress address_;
    HttpOptions options_;
    std::mutex mutex_;  // one request at a time on the connection
    std::unique_ptr<CurlSession> session_;
};

// DVKConnect's road to a named server: parses and checks the name (before any lookup), then
// asks the server's health. Throws TransportError with the reason when it cannot.
std::shared_ptr<Transport> openHttpTransport(std::string_view server, int32_t defaultPort,
                                             const HttpOptions& options);

class HttpSessions;
// The same, but a connection closed earlier whose kept-alive link to that server is still open
// serves again, with no health request: the server answered on it moments ago.
std::shared_ptr<Transport> openHttpTransport(std::string_view server, int32_t defaultPort,
                                             const HttpOptions& options, HttpSessions& sessions);

}  // namespace dvk::transport
