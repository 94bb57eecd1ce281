#pragma once
// Someone else's text quoted in a message: short, and nothing in it a terminal obeys.
#include <cstddef>
#include <string>
#include <string_view>

namespace dvk::text {

inline constexpr std::size_t kShownCharacters = 40;

// The first `characters` characters of the text ("..." marks a cut), each C0, DEL and C1
// control shown as '?'. A byte that starts no character counts as one.
std::string shownText(std::string_view utf8, std::size_t characters = kShownCharacters);

}  // namespace dvk::text
