#pragma once
// What a user name may be, checked before anything slow is done with it, and how a name a
// client sent is written to a log.
#include <cstddef>
#include <string>
#include <string_view>

namespace velquora::engine {

// The width of USERS.NAME, in characters.
inline constexpr std::size_t kLongestUserName = 65;
// A logged name is cut to this many characters.
inline constexpr std::size_t kLoggedUserNameCharacters = 64;

// Could name a user: valid UTF-8, at most kLongestUserName characters, no control
// characters. Anything else cannot be in USERS, so a login with it needs no hash.
bool couldBeUserName(std::string_view utf8);

// The first kLoggedUserNameCharacters characters of a client's user name, "..." marking a
// cut; a byte that starts no valid UTF-8 sequence counts as one character. Every log that
// names a user cuts it here, so a name cannot flood any of them.
std::string cutUserName(std::string_view bytes);

// A client's user name for a log line: cut as above, with control, blank-but-not-space and
// non-UTF-8 bytes as \xHH, so a name can neither forge a line nor flood the log.
std::string loggedUserName(std::string_view bytes);

}  // namespace velquora::engine
