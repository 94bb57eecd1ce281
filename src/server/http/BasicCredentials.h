#pragma once
// HTTP Basic credentials: "Basic " and base64 of "user:password" (UTF-8).
#include <optional>
#include <string>
#include <string_view>

namespace velquora::http {

struct BasicCredentials {
    std::string user;
    std::string password;
};

// nullopt when the header is not Basic, not base64, or has no ':' after the user name.
// The user name ends at the first ':'; the password may hold more.
std::optional<BasicCredentials> parseBasic(std::string_view authorization);

}  // namespace velquora::http
