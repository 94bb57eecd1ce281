#include "cli/ArgText.h"

#include <string>

#include "cli/Args.h"
#include "text/Utf.h"

namespace dvk::cli {

text::AnsiString argumentToAnsi(std::string_view utf8, std::string_view what, Secret secret)
{
    if (!text::isValidUtf8(utf8)) throwUsage(std::string(what) + " is not valid UTF-8");
    const std::u16string wide = text::utf8ToUtf16(utf8);
    text::AnsiString ansi = text::utf16ToAnsi(wide);
    // Decoding 1253 is one-to-one, so a lost character shows as a difference on the way back.
    const std::u16string back = text::ansiToUtf16(ansi);
    if (back == wide) return ansi;

    size_t i = 0;
    while (i < back.size() && back[i] == wide[i]) ++i;
    std::string message = std::string(what) + " holds a character that code page 1253 lacks";
    if (secret == Secret::No) {
        // Show the whole character, the surrogate pair included.
        const size_t units = (wide[i] >= 0xD800 && wide[i] <= 0xDBFF && i + 1 < wide.size()) ? 2 : 1;
        message += ": '" + text::utf16ToUtf8(std::u16string_view(wide).substr(i, units)) + "'";
    }
    throwUsage(message);
}

}  // namespace dvk::cli
