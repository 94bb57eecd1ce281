#pragma once
// Case-insensitive comparison of names, keywords and protocol words: ASCII letters only,
// other bytes as they are. The one such helper of the system.
#include <string>
#include <string_view>

namespace dvk::text {

constexpr char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char asciiUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Copies with the ASCII letters folded.
inline std::string upperAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        c = asciiUpper(c);
    }
    return out;
}

inline std::string lowerAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        c = asciiLower(c);
    }
    return out;
}

constexpr bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace dvk::text
