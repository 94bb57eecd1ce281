#pragma once
// Where the server listens, from "ADDR:PORT", "[IPv6]:PORT", "ADDR" or ":PORT" (every
// interface). Without a setting the server listens on loopback only.
#include <optional>
#include <string>
#include <string_view>

namespace velquora::http {

inline constexpr int kDefaultPort = 8444;
inline constexpr const char* kDefaultHost = "127.0.0.1";
// What ":PORT" means: every IPv4 interface ("[::]:PORT" for IPv6 as well).
inline constexpr const char* kAnyHost = "0.0.0.0";

struct ListenAddress {
    std::string host = kDefaultHost;
    int port = kDefaultPort;
};

// nullopt for an empty host in brackets, a port that is not 1-65535, or text after the
// closing bracket that is not ":PORT".
std::optional<ListenAddress> parseListenAddress(std::string_view text);

}  // namespace velquora::http
