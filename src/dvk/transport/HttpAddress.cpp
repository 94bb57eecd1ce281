/*
 * Splits a server name into scheme, host, port and path prefix, and builds the origin text from
 * such parts. Parsing peels from the outside in: the scheme, then the path, then host and port,
 * each step working on what the one before left. A name that fails a step gives nullopt.
 */
#include "dvk/transport/HttpAddress.h"

#include "text/HostPort.h"

namespace dvk::transport {

namespace {

// Only text is folded to lower case, so prefix must already be lower case to match.
bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

std::string HttpAddress::origin() const
{
    // The host is kept without brackets, so a colon inside it marks an IPv6 literal.
    const std::string shownHost = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return std::string(tls ? "https://" : "http://") + shownHost + ":" + std::to_string(port);
}

std::optional<HttpAddress> parseHttpAddress(std::string_view server, int32_t defaultPort)
{
    HttpAddress address;
    std::string_view rest = server;
    if (startsWithNoCase(rest, "https://")) {
        address.tls = true;
        rest.remove_prefix(8);
    } else if (startsWithNoCase(rest, "http://")) {
        rest.remove_prefix(7);
    } else if (rest.find("://") != std::string_view::npos) {
        return std::nullopt;
    }
    if (rest.find_first_of("?#@") != std::string_view::npos) return std::nullopt;
    if (const auto slash = rest.find('/'); slash != std::string_view::npos) {
        // From "db:8444/api//" this takes the prefix "/api" and leaves "db:8444"; a lone slash
        // gives an empty prefix.
        std::string_view prefix = rest.substr(slash);
        while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
        address.prefix = std::string(prefix);
        rest = rest.substr(0, slash);
    }

    const auto parts = dvk::text::splitHostPort(rest, false);
    if (!parts || parts->host.empty()) return std::nullopt;
    address.host = std::string(parts->host);
    if (parts->port.empty()) {
        // The default is checked only when it is needed: a name with its own port parses whatever
        // defaultPort holds.
        if (defaultPort < 1 || defaultPort > 65535) return std::nullopt;
        address.port = defaultPort;
    } else {
        const auto port = dvk::text::parsePort(parts->port);
        if (!port) return std::nullopt;
        address.port = *port;
    }
    return address;
}

}  // namespace dvk::transport
