#include "dvk/transport/HttpAddress.h"

#include <charconv>

namespace dvk::transport {

namespace {

std::optional<int> parsePort(std::string_view text)
{
    int port = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

}  // namespace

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
    if (rest.find_first_of("?#@") != std::string_view::npos)
        return std::nullopt;
    if (const auto slash = rest.find('/'); slash != std::string_view::npos) {
        std::string_view prefix = rest.substr(slash);
        while (!prefix.empty() && prefix.back() == '/')
            prefix.remove_suffix(1);
        address.prefix = std::string(prefix);
        rest = rest.substr(0, slash);
    }

    std::string_view host = rest;
    std::string_view port;
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = rest.substr(1, close - 1);
        const std::string_view after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return std::nullopt;
            port = after.substr(1);
            if (port.empty())
                return std::nullopt;
        }
    } else if (const auto colon = rest.find(':'); colon != std::string_view::npos) {
        if (rest.find(':', colon + 1) != std::string_view::npos)
            return std::nullopt;  // an IPv6 address needs its brackets here
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
        if (port.empty())
            return std::nullopt;
    }
    if (host.empty())
        return std::nullopt;
    address.host = std::string(host);
    if (port.empty()) {
        if (defaultPort < 1 || defaultPort > 65535)
            return std::nullopt;
        address.port = defaultPort;
    } else {
        auto number = parsePort(port);
        if (!number)
            return std::nullopt;
        address.port = *number;
    }
    return address;
}

}  // namespace dvk::transport
