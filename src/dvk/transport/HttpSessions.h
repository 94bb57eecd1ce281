#pragma once
// HTTP transports let go by DVKDisConnect, kept with their open connections for the next
// DVKConnect to the same server: a reconnect then costs no connection and no health request.
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "dvk/transport/HttpTransport.h"

namespace dvk::transport {

class HttpSessions {
public:
    explicit HttpSessions(std::size_t kept = 4);

    // A kept transport to that server with those options whose connection is still open,
    // or null. Kept ones whose server has closed the connection are dropped on the way.
    std::unique_ptr<HttpTransport> take(const HttpAddress& address, const HttpOptions& options);
    // The transport for a connection handle; when the last holder lets it go, it is kept
    // (the oldest kept one dropped beyond the limit) while its connection is open.
    std::shared_ptr<Transport> lend(std::unique_ptr<HttpTransport> transport);

private:
    struct Kept {
        std::mutex mutex;
        std::size_t limit;
        std::vector<std::unique_ptr<HttpTransport>> transports;  // oldest first
    };
    std::shared_ptr<Kept> kept_;
};

}  // namespace dvk::transport
