/*
 * Turns the references in a client's raw attribute text into UTF-8 characters, and shortens client
 * values for error texts. The text is read once from left to right, and replaced characters go
 * straight to the output without being read again.
 */
#include "server/engine/InputText.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "server/engine/ReplyError.h"
#include "text/ShownText.h"
#include "text/Utf.h"
#include "text/XmlReference.h"

namespace velquora::engine {

namespace {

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
            // A run without '&' is copied whole; when no '&' is left, the run reaches the end.
            const std::size_t next = std::min(rest.find('&'), rest.size());
            out.append(rest.substr(0, next));
            i += next;
            continue;
        }
        if (rest.starts_with("&#")) {
            std::size_t length = 0;
            // The call also sets length, which the error text and the step past the reference both
            // use.
            const std::optional<char32_t> c = dvk::text::numericReference(rest, length);
            if (!c || !dvk::text::isXmlChar(*c))
                throw ReplyError(Refusal::Malformed,
                                 "The command holds a character reference XML does not allow: " +
                                     shownValue(rest.substr(0, length)));
            std::u16string unit;
            if (*c < 0x10000) {
                unit = {static_cast<char16_t>(*c)};
            } else {
                // A character beyond the BMP needs a surrogate pair: U+1F600 leaves 0xF600, giving
                // 0xD83D and 0xDE00.
                unit = {static_cast<char16_t>(0xD800 + ((*c - 0x10000) >> 10)),
                        static_cast<char16_t>(0xDC00 + ((*c - 0x10000) & 0x3FF))};
            }
            out += dvk::text::utf16ToUtf8(unit);
            i += length;
            continue;
        }
        std::size_t taken = 1;
        char replaced = '&';  // an unknown entity or a lone '&' stays as written
        // Since output is not read again, "&amp;lt;" becomes the text "&lt;" and not '<'.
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

std::string shownValue(std::string_view utf8)
{
    return dvk::text::shownText(utf8);
}

}  // namespace velquora::engine
