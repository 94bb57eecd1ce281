#pragma once
// Small character tests shared inside dvk::text; not part of its interface.
#include "text/AsciiCase.h"

namespace dvk::text::detail {

constexpr bool isHighSurrogate(char32_t u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}
constexpr bool isLowSurrogate(char32_t u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}

// ASCII letters and the Greek capitals of 1253 (0xC1..0xD9, no 0xD2) fold to lower case.
constexpr unsigned char foldCase(unsigned char c)
{
    if (c >= 0xC1 && c <= 0xD9 && c != 0xD2) {
        return static_cast<unsigned char>(c + 0x20);
    }
    return static_cast<unsigned char>(asciiLower(static_cast<char>(c)));
}

constexpr bool equalNoCase(char a, char b)
{
    return foldCase(static_cast<unsigned char>(a)) == foldCase(static_cast<unsigned char>(b));
}

}  // namespace dvk::text::detail
