#pragma once
// A Velquora server over HTTP(S): one kept-alive connection per library connection, opened
// again by the next call when the server has closed it or gone away.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "dvk/transport/HttpAddress.h"
#include "dvk/transport/Transport.h"

namespace httplib {
class Client;
}

namespace dvk::transport {

struct HttpOptions {
    std::string caFile;  // PEM file of extra trusted certificates (DVK_CA_FILE); empty = the system's
    std::chrono::seconds connectTimeout{3};
    // A call waits for the engine's time limit on queries and for a busy server's queue.
    std::chrono::seconds replyTimeout{60};
    std::chrono::seconds healthTimeout{3};
};

class HttpTransport final : public Transport {
public:
    HttpTransport(HttpAddress address, const HttpOptions& options);
    ~HttpTransport() override;

    // Throws dvk::Error when the server does not say it is healthy within the health timeout.
    void checkHealth();

    std::string execute(std::string_view document) override;
    std::string query(std::string_view sqlUtf8, std::string_view userUtf8,
                      std::string_view passwordUtf8) override;

private:
    std::string post(const std::string& path, std::string_view body, const char* contentType,
                     const std::string& authorization, bool mayRepeat);

    HttpAddress address_;
    HttpOptions options_;
    std::mutex mutex_;  // one request at a time on the connection
    std::unique_ptr<httplib::Client> client_;
};

// DVKConnect's road to a named server: parses the name, checks the server's health.
// Throws dvk::Error with the reason for the caller (and its log) when it cannot.
std::shared_ptr<Transport> openHttpTransport(std::string_view server, int32_t defaultPort,
                                             const HttpOptions& options);

}  // namespace dvk::transport
