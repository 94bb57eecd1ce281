/*
 * Splits a listen setting into host and port, and yields nullopt when the text is empty or either
 * step of parsing fails.
 */
#include "server/http/ListenAddress.h"

#include "text/HostPort.h"

namespace velquora::http {

std::optional<ListenAddress> parseListenAddress(std::string_view text)
{
    if (text.empty()) return std::nullopt;
    const auto parts = dvk::text::splitHostPort(text, true);
    if (!parts) return std::nullopt;
    ListenAddress address;
    if (!parts->host.empty()) address.host = std::string(parts->host);
    // Without a port, the default 8444 stays.
    if (!parts->port.empty()) {
        const auto port = dvk::text::parsePort(parts->port);
        if (!port) return std::nullopt;
        address.port = *port;
    }
    return address;
}

}  // namespace velquora::http
