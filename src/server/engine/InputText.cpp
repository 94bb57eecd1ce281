#include "server/engine/InputText.h"

#include "text/Utf.h"

namespace velquora::engine {

namespace {

constexpr std::size_t kShownCharacters = 40;

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

}  // namespace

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
