/*
 * Converts both ways through UTF-16, which lets fitsAnsi test a text by sending it there and back.
 */
#include "app/AnsiText.h"

#include "text/CodePage.h"

namespace dvk::app {

QString fromAnsi(std::string_view ansi)
{
    const std::u16string wide = text::ansiToUtf16(ansi);
    return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

std::string toAnsi(const QString& text)
{
    const std::u16string_view wide(reinterpret_cast<const char16_t*>(text.utf16()),
                                   static_cast<size_t>(text.size()));
    return text::utf16ToAnsi(wide);
}

bool fitsAnsi(const QString& text)
{
    // A lacking character returns as '?' and so differs; a '?' typed as such stays equal.
    return fromAnsi(toAnsi(text)) == text;
}

}  // namespace dvk::app
