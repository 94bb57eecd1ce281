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

AnsiOutput::AnsiOutput(std::ostream& out, OutputEncoding encoding) : out_(out), encoding_(encoding)
{
    // A block and the row that went past it.
    pending_.reserve(kBlock + kBlock / 4);
}

void AnsiOutput::spill()
{
    // The code page has one character per byte, so converting block by block gives the bytes
    // of converting the whole text at once.
    if (encoding_ == OutputEncoding::Ansi) {
        out_.write(pending_.data(), static_cast<std::streamsize>(pending_.size()));
    } else {
        const std::size_t room = text::ansiToUtf8Room(pending_.size());
        if (room > utf8Room_) {
            // Not value-initialised: it is written before it is read.
            utf8_.reset(new char[room]);
            utf8Room_ = room;
        }
        const std::size_t size = text::ansiToUtf8Into(pending_, utf8_.get());
        out_.write(utf8_.get(), static_cast<std::streamsize>(size));
    }
    pending_.clear();
}

void AnsiOutput::finish()
{
    spill();
    out_.flush();
}

}  // namespace dvk::cli
