#include "cli/OutputEncoding.h"

#include <string>

#include "cli/Args.h"
#include "text/Utf.h"

namespace dvk::cli {

OutputEncoding parseOutputEncoding(std::string_view name)
{
    if (name == "ansi") return OutputEncoding::Ansi;
    if (name == "utf8") return OutputEncoding::Utf8;
    throwUsage("option --encoding takes ansi or utf8, not '" + std::string(name) + "'");
}

void writeAnsiText(std::ostream& out, std::string_view ansi, OutputEncoding encoding)
{
    if (encoding == OutputEncoding::Ansi)
        out.write(ansi.data(), static_cast<std::streamsize>(ansi.size()));
    else
        out << text::ansiToUtf8(ansi);
    out.flush();
}

}  // namespace dvk::cli
