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

    // "http://host:port" (brackets around an IPv6 host), for messages.
    std::string origin() const;
    // origin() and the prefix: where requests go, without the request's own path.
    std::string base() const;

    bool operator==(const HttpAddress&) const = default;
};

// defaultPort applies when the name carries none. nullopt for an empty host, a port that
// is not 1-65535, another scheme, or a query or fragment in the URL.
std::optional<HttpAddress> parseHttpAddress(std::string_view server, int32_t defaultPort);

// Why host cannot be looked up, or nullopt: longer than a DNS name can be (253 bytes), or
// holding a byte no host name or IP literal has. Checked before any lookup, so a hostile or
// mistyped name never reaches the resolver.
std::optional<std::string> hostNameProblem(std::string_view host);

// A server name quoted in a message: at most 80 bytes, bytes other than printable ASCII as \xHH.
std::string shownServerName(std::string_view server);

}  // namespace dvk::transport
