#pragma once
// The "host:port" grammar both ends of the protocol read: the server's --listen and the
// library's server names. Header-only, so the client library needs nothing else of the server.
#include <charconv>
#include <optional>
#include <string_view>

namespace dvk::text {

// 1-65535, all digits.
inline std::optional<int> parsePort(std::string_view text)
{
    int port = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

struct HostPort {
    std::string_view host;  // without brackets; may be empty (":8444")
    std::string_view port;  // empty when the text names none
};

// "host", "host:port", "[IPv6]" or "[IPv6]:port". With bareIpv6, a text with more than one
// ':' and no brackets is an IPv6 host without port. nullopt for empty brackets, a missing
// ']', text after ']' that is not ":port", or a ':' with no port after it.
inline std::optional<HostPort> splitHostPort(std::string_view text, bool bareIpv6)
{
    HostPort parts{text, {}};
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string_view::npos || close == 1) return std::nullopt;
        parts.host = text.substr(1, close - 1);
        const std::string_view after = text.substr(close + 1);
        if (after.empty()) return parts;
        if (after.front() != ':' || after.size() == 1) return std::nullopt;
        parts.port = after.substr(1);
        return parts;
    }
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return parts;
    if (text.find(':', colon + 1) != std::string_view::npos) {
        if (bareIpv6) return parts;
        return std::nullopt;
    }
    parts.host = text.substr(0, colon);
    parts.port = text.substr(colon + 1);
    if (parts.port.empty()) return std::nullopt;
    return parts;
}

}  // namespace dvk::text
