#pragma once
// Where a Velquora server is, from the server name a caller gives: "host", "host:port",
// "[IPv6]:port", "http://host[:port][/prefix]" or "https://host[:port][/prefix]".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dvk::transport {

struct HttpAddress {
    bool tls = false;
    std::string host;  // without brackets
    int port = 0;
    std::string prefix;  // "" or "/prefix", never ending in '/'

    // "http://host:port" (brackets around an IPv6 host), for cpp-httplib and messages.
    std::string origin() const;
};

// defaultPort applies when the name carries none. nullopt for an empty host, a port that
// is not 1-65535, another scheme, or a query or fragment in the URL.
std::optional<HttpAddress> parseHttpAddress(std::string_view server, int32_t defaultPort);

}  // namespace dvk::transport
