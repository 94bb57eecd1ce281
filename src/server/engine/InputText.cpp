#include "server/engine/InputText.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "server/engine/ReplyError.h"
#include "text/Utf.h"

namespace velquora::engine {

namespace {

constexpr std::size_t kShownCharacters = 40;

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// The code point of "&#...;" at the front of text (its length in `length`), or nullopt.
std::optional<char32_t> characterReference(std::string_view text, std::size_t& length)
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
    length = i < text.size() && text[i] == ';' ? i + 1 : i;
    if (i == first || i == text.size() || text[i] != ';' || !isXmlChar(value)) return std::nullopt;
    return value;
}

constexpr std::pair<std::string_view, char> kEntities[] = {
    {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''},
};

}  // namespace

std::string replaceReferences(std::string_view raw)
{
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size();) {
        const std::string_view rest = raw.substr(i);
        if (rest.front() != '&') {
            const std::size_t next = std::min(rest.find('&'), rest.size());
            out.append(rest.substr(0, next));
            i += next;
            continue;
        }
        if (rest.starts_with("&#")) {
            std::size_t length = 0;
            const std::optional<char32_t> c = characterReference(rest, length);
            if (!c)
                throw ReplyError("The command holds a character reference XML does not allow: " +
                                 shownValue(rest.substr(0, length)));
            std::u16string unit;
            if (*c < 0x10000) {
                unit = {static_cast<char16_t>(*c)};
            } else {
                unit = {static_cast<char16_t>(0xD800 + ((*c - 0x10000) >> 10)),
                        static_cast<char16_t>(0xDC00 + ((*c - 0x10000) & 0x3FF))};
            }
            out += dvk::text::utf16ToUtf8(unit);
            i += length;
            continue;
        }
        std::size_t taken = 1;
        char replaced = '&';  // an unknown entity or a lone '&' stays as written
        for (const auto& [entity, c] : kEntities) {
            if (rest.starts_with(entity)) {
                taken = entity.size();
                replaced = c;
                break;
            }
        }
        out += replaced;
        i += taken;
    }
    return out;
}

std::string readClientText(std::string_view bytes)
{
    if (dvk::text::isValidUtf8(bytes)) return std::string(bytes);
    return dvk::text::ansiToUtf8(bytes);
}

std::string shownValue(std::string_view utf8)
{
    std::string out;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        auto byte = static_cast<unsigned char>(utf8[i]);
        if (!isContinuation(byte)) {
            if (characters == kShownCharacters) {
                out += "...";
                break;
            }
            ++characters;
        }
        out += byte < 0x20 || byte == 0x7F ? '?' : static_cast<char>(byte);
    }
    return out;
}

}  // namespace velquora::engine
