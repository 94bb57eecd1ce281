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

std::string withAnsiDeclaration(std::string_view ansi)
{
    constexpr std::string_view kName = "windows-1253";
    std::string text(ansi);
    if (!ansi.starts_with("<?xml") || ansi.size() < 6 || (ansi[5] != ' ' && ansi[5] != '\t')) return text;
    const std::size_t end = ansi.find("?>");
    if (end == std::string_view::npos) return text;
    const std::string_view declaration = ansi.substr(0, end);
    // The value of a pseudo-attribute: where it starts and its length; npos when absent.
    auto valueOf = [&](std::string_view name) -> std::pair<std::size_t, std::size_t> {
        const std::size_t at = declaration.find(name);
        if (at == std::string_view::npos) return {std::string_view::npos, 0};
        std::size_t i = at + name.size();
        while (i < declaration.size() && (declaration[i] == ' ' || declaration[i] == '=')) ++i;
        if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\''))
            return {std::string_view::npos, 0};
        const std::size_t close = declaration.find(declaration[i], i + 1);
        if (close == std::string_view::npos) return {std::string_view::npos, 0};
        return {i + 1, close - i - 1};
    };
    if (const auto [at, length] = valueOf("encoding"); at != std::string_view::npos)
        return text.replace(at, length, kName);
    const auto [versionAt, versionLength] = valueOf("version");
    if (versionAt == std::string_view::npos) return text;
    return text.insert(versionAt + versionLength + 1, " encoding=\"" + std::string(kName) + "\"");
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
