#pragma once
// Character references, read the same way by every reader of XML text in the system (the
// engine's command reader and the data-packet reader) and written alike by every writer.
#include <cstddef>
#include <optional>
#include <string_view>

namespace dvk::text {

// The reference at the front of text, which starts with "&#": decimal digits, or 'x' and hex
// digits (lower-case x, as XML writes it), then ';'. Sets length to the bytes it spans (up
// to the ';', or as far as it was read when it is malformed). nullopt for no digits, a
// missing ';', a surrogate or a value beyond U+10FFFF. Which characters a reader accepts
// then is its own rule (see isXmlChar): data packets carry control bytes this way.
std::optional<char32_t> numericReference(std::string_view text, std::size_t& length);

// A character XML 1.0 text may hold: tab, LF, CR, and U+0020 up, less surrogates and
// U+FFFE/U+FFFF.
constexpr bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// The entity every writer of XML text in the system puts for one of & < > " ', else empty.
constexpr std::string_view namedEntity(char c)
{
    switch (c) {
        case '&': return "&amp;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        case '"': return "&quot;";
        case '\'': return "&apos;";
        default: return {};
    }
}

}  // namespace dvk::text
