#include "server/engine/UserName.h"

#include <algorithm>

#include "text/Utf.h"

namespace velquora::engine {

namespace {

bool isControl(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

// U+0080 to U+009F, the C1 controls, in UTF-8.
bool isC1Control(std::string_view sequence)
{
    return sequence.size() == 2 && static_cast<unsigned char>(sequence[0]) == 0xC2 &&
           static_cast<unsigned char>(sequence[1]) < 0xA0;
}

// The length of the UTF-8 sequence starting at text[at], or 0 when none starts there.
std::size_t sequenceAt(std::string_view text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || at + length > text.size()) return 0;
    return dvk::text::isValidUtf8(text.substr(at, length)) ? length : 0;
}

}  // namespace

bool couldBeUserName(std::string_view utf8)
{
    // Cheap bound first: a name of more bytes than four per character cannot fit.
    if (utf8.size() > 4 * kLongestUserName || !dvk::text::isValidUtf8(utf8)) return false;
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t length = sequenceAt(utf8, at);
        if (isControl(static_cast<unsigned char>(utf8[at])) || isC1Control(utf8.substr(at, length)))
            return false;
        at += std::max<std::size_t>(length, 1);
    }
    return dvk::text::utf8ToUtf16(utf8).size() <= kLongestUserName;
}

std::string cutUserName(std::string_view bytes)
{
    std::size_t at = 0;
    for (std::size_t characters = 0; at < bytes.size(); ++characters) {
        if (characters == kLoggedUserNameCharacters) return std::string(bytes.substr(0, at)) + "...";
        at += std::max<std::size_t>(sequenceAt(bytes, at), 1);
    }
    return std::string(bytes);
}

std::string loggedUserName(std::string_view bytes)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    // The cut falls between whole sequences, so escaping after it reads them as before.
    const std::string cut = cutUserName(bytes);
    const std::string_view text = cut;
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = sequenceAt(text, at);
        const auto byte = static_cast<unsigned char>(text[at]);
        const bool escaped =
            length == 0 || (length == 1 && isControl(byte)) || isC1Control(text.substr(at, length));
        if (escaped) {
            for (std::size_t i = 0; i < std::max<std::size_t>(length, 1); ++i) {
                const auto b = static_cast<unsigned char>(text[at + i]);
                out += "\\x";
                out += kHex[b >> 4];
                out += kHex[b & 15];
            }
            at += std::max<std::size_t>(length, 1);
            continue;
        }
        out.append(text.substr(at, length));
        at += length;
    }
    return out;
}

}  // namespace velquora::engine
