#include "dvk/transport/HttpAddress.h"

#include "text/HostPort.h"

namespace dvk::transport {

namespace {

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

bool isAsciiAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

constexpr std::size_t kMaxHostBytes = 253;

}  // namespace

std::optional<std::string> hostNameProblem(std::string_view host)
{
    if (host.size() > kMaxHostBytes)
        return "the host name is " + std::to_string(host.size()) + " bytes long; a host name has at most " +
               std::to_string(kMaxHostBytes);
    const bool ipv6 = host.find(':') != std::string_view::npos;
    const auto zone = ipv6 ? host.find('%') : std::string_view::npos;
    for (std::size_t i = 0; i < host.size(); ++i) {
        const char c = host[i];
        bool allowed = isAsciiAlnum(c) || c == '.' || c == '-';
        if (ipv6)
            allowed = allowed || c == ':' || (i == zone) ||
                      (zone != std::string_view::npos && i > zone && c == '_');
        else
            allowed = allowed || c == '_';
        if (!allowed) {
            const auto byte = static_cast<unsigned char>(c);
            return byte >= 0x80 ? std::string(
                                      "the host name has a byte that is not ASCII (write an international "
                                      "name in its xn-- form)")
                                : "the host name has the character " +
                                      shownServerName(std::string_view(&c, 1)) + ", which no host name has";
        }
    }
    return std::nullopt;
}

std::string shownServerName(std::string_view server)
{
    constexpr std::size_t kShown = 80;
    std::string out;
    for (const char c : server.substr(0, kShown)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F) {
            constexpr const char* kHex = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    if (server.size() > kShown) out += "... (" + std::to_string(server.size()) + " bytes)";
    return out;
}

std::string HttpAddress::base() const
{
    return origin() + prefix;
}

std::string HttpAddress::origin() const
{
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
        std::string_view prefix = rest.substr(slash);
        while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
        address.prefix = std::string(prefix);
        rest = rest.substr(0, slash);
    }

    const auto parts = dvk::text::splitHostPort(rest, false);
    if (!parts || parts->host.empty()) return std::nullopt;
    address.host = std::string(parts->host);
    if (parts->port.empty()) {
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
