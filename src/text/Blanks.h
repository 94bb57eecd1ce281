#pragma once
// Spaces and tabs around a value, as typed or sent, carry no meaning.
#include <string_view>

namespace dvk::text {

constexpr std::string_view trimBlanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace dvk::text
