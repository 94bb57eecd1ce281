#pragma once
// An indented copy of an XML text, for reading; the text itself is never changed or "repaired".
#include <string>
#include <string_view>

namespace dvk::channel {

struct PrettyXml {
    bool wellFormed = false;
    std::string text;   // well formed: the elements one to a line, indented by two spaces
    std::string error;  // not: where the parse failed and why ("line 3, column 14: ...")
};

// bytes: 8-bit text (UTF-8 or the code page); the bytes of names, values and text are kept as
// they are, only the space between elements changes. Line breaks in the result are CR LF.
PrettyXml prettyXml(std::string_view bytes);

}  // namespace dvk::channel
