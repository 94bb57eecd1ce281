#pragma once
// The id of a request (Velquora-Request-Id): on every reply and in the request log, so a
// client can quote it and the operator find the line. A client may bring its own (a proxy's
// or a caller's trace id); the server makes one otherwise.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velquora::http {

// A client's id is taken when it is 1 to this many characters of A-Z a-z 0-9 . _ : -
inline constexpr std::size_t kLongestRequestId = 64;

// The client's header value when it is such an id; nullopt for anything else (too long,
// blanks, control characters, other bytes), which the server replaces with its own.
std::optional<std::string> clientRequestId(std::string_view value);

// A new id: 24 random hexadecimal digits.
std::string newRequestId();

}  // namespace velquora::http
