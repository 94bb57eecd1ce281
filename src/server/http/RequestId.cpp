#include "server/http/RequestId.h"

#include <sodium.h>

#include <array>
#include <stdexcept>

namespace velquora::http {

namespace {

bool idCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == ':' || c == '-';
}

}  // namespace

std::optional<std::string> clientRequestId(std::string_view value)
{
    if (value.empty() || value.size() > kLongestRequestId) return std::nullopt;
    for (const char c : value)
        if (!idCharacter(c)) return std::nullopt;
    return std::string(value);
}

std::string newRequestId()
{
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw std::runtime_error("The random number library cannot start");
    std::array<unsigned char, 12> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    std::array<char, bytes.size() * 2 + 1> hex{};
    sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
    return std::string(hex.data(), bytes.size() * 2);
}

}  // namespace velquora::http
