/*
 * Turns an Authorization header value into a user name and password. parseBasic checks the scheme,
 * passes the rest to decodeBase64 and splits the result at a colon. A failure at each step gives
 * the same nullopt, so a caller cannot tell which one failed.
 */
#include "server/http/BasicCredentials.h"

#include <sodium.h>

#include <strings.h>

#include <vector>

#include "text/Blanks.h"

namespace velquora::http {

namespace {

constexpr std::string_view kScheme = "Basic";

std::optional<std::string> decodeBase64(std::string_view encoded)
{
    // Three bytes for each 4 characters and 3 to spare: "dTpw" gets 6 bytes and fills 3, "u:p".
    std::vector<unsigned char> bytes(encoded.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, the decoder succeeds even when it stops at a foreign character, so
    // comparing end is what refuses trailing text.
    if (sodium_base642bin(bytes.data(), bytes.size(), encoded.data(), encoded.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != encoded.data() + encoded.size())
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(bytes.data()), length);
}

}  // namespace

std::optional<BasicCredentials> parseBasic(std::string_view authorization)
{
    authorization = dvk::text::trimBlanks(authorization);
    // The scheme name is case-insensitive and followed by at least one blank.
    if (authorization.size() <= kScheme.size() ||
        strncasecmp(authorization.data(), kScheme.data(), kScheme.size()) != 0 ||
        (authorization[kScheme.size()] != ' ' && authorization[kScheme.size()] != '\t'))
        return std::nullopt;
    const std::string_view encoded = dvk::text::trimBlanks(authorization.substr(kScheme.size()));
    if (encoded.empty()) return std::nullopt;
    auto decoded = decodeBase64(encoded);
    if (!decoded) return std::nullopt;
    const auto colon = decoded->find(':');
    if (colon == std::string::npos) return std::nullopt;
    // "dTpwOnE=" decodes to "u:p:q": user "u", password "p:q". Either part may be empty.
    return BasicCredentials{decoded->substr(0, colon), decoded->substr(colon + 1)};
}

}  // namespace velquora::http
