#pragma once
// The server's TLS certificate and key, loadable again while serving: each new connection
// takes the pair current when it arrives.
#include <boost/asio/ssl/context.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "server/http/HttpServer.h"

namespace velquora::http {

class TlsContext {
public:
    // Throws std::runtime_error naming the files when they cannot be used.
    explicit TlsContext(TlsFiles files);

    std::shared_ptr<boost::asio::ssl::context> current() const;
    // Loads the files again (or others, when given); on failure throws and keeps the pair
    // and the files in use.
    void reload(const std::optional<TlsFiles>& files = std::nullopt);

    // When the certificate in use expires, in Unix seconds.
    std::int64_t notAfter() const;

private:
    TlsFiles files_;
    mutable std::mutex mutex_;
    std::shared_ptr<boost::asio::ssl::context> context_;
};

}  // namespace velquora::http
