/*
 * Reads one numeric character reference from the front of a text in a single pass, building the
 * value digit by digit, then answers with the code point or nullopt; length is set either way.
 */
#include "text/XmlReference.h"

#include <algorithm>

namespace dvk::text {

std::optional<char32_t> numericReference(std::string_view text, std::size_t& length)
{
    const bool hex = text.size() > 2 && text[2] == 'x';
    const char32_t base = hex ? 16 : 10;
    std::size_t i = hex ? 3 : 2;
    const std::size_t first = i;
    char32_t value = 0;
    for (; i < text.size() && text[i] != ';'; ++i) {
        const char c = text[i];
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) break;
        // Past the last code point already: no need to read on, and no overflow.
        value = std::min<char32_t>(value * base + static_cast<char32_t>(digit), 0x110000);
    }
    // "&#x41;" stops at the ';' at 5 and gives length 6; "&#65" runs out at 4 and gives 4.
    length = i < text.size() && text[i] == ';' ? i + 1 : i;
    if (i == first || i == text.size() || text[i] != ';' || value > 0x10FFFF ||
        (value >= 0xD800 && value <= 0xDFFF)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace dvk::text
