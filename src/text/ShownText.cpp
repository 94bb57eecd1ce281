#include "text/ShownText.h"

namespace dvk::text {

namespace {

// How many continuation bytes a lead byte announces.
std::size_t continuationsAfter(unsigned char lead)
{
    return lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
}

}  // namespace

std::string shownText(std::string_view utf8, std::size_t characters)
{
    std::string out;
    std::size_t shown = 0;
    std::size_t expected = 0;  // continuation bytes still due to the character being shown
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if ((byte & 0xC0) == 0x80 && expected > 0) {
            --expected;
            out += static_cast<char>(byte);
            continue;
        }
        if (shown == characters) {
            out += "...";
            break;
        }
        ++shown;
        expected = continuationsAfter(byte);
        // U+0080..U+009F: C2 and a second byte below A0; both bytes make one '?'.
        const auto next = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0;
        if (byte == 0xC2 && next >= 0x80 && next < 0xA0) {
            out += '?';
            ++i;
            expected = 0;
            continue;
        }
        out += byte < 0x20 || byte == 0x7F ? '?' : static_cast<char>(byte);
    }
    return out;
}

}  // namespace dvk::text
