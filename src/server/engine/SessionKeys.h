#pragma once
// Kept logins: a random key that a client keeps and sends in place of its password, so a run
// of calls pays the deliberately slow password hash once. The store keeps only a digest of
// the key, and a digest of the password hash it was given for, so a new password ends it.
#include <string>
#include <string_view>

namespace velquora::engine {

// Keys carry this prefix, so a client and a log reader can tell one from a password.
inline constexpr std::string_view kSessionKeyPrefix = "vlqs_";

// True for text of a key's form (prefix and 43 base64url characters).
bool looksLikeSessionKey(std::string_view text);
// A new key: the prefix and 32 random bytes.
std::string newSessionKey();
// Hex SHA-256: what the store keeps of a key, and of the password hash a session is bound to.
std::string sessionDigest(std::string_view text);

}  // namespace velquora::engine
