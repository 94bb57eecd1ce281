/*
 * Finds the place in a command document where a password is missing, and puts one in without
 * parsing or rewriting the rest. passwordGap scans the AUTHDATA start tag by hand and returns the
 * user, a byte offset and the document's encoding. withPassword later uses that offset and
 * encoding to splice in the attribute. The offset holds only for the very text that was scanned,
 * so a change to the document has to come before passwordGap, not between the two calls.
 */
#include "cli/DocumentPassword.h"

#include "text/Utf.h"

namespace dvk::cli {

namespace {

// The four whitespace characters of XML, tested directly so the locale has no say.
bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The five predefined references and numeric ones in the ASCII range; others stay as written.
std::string replaced(std::string_view value)
{
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '&') {
            out += value[i];
            continue;
        }
        const std::size_t end = value.find(';', i);
        const std::string_view name =
            end == std::string_view::npos ? std::string_view() : value.substr(i + 1, end - i - 1);
        const char* known = name == "amp"    ? "&"
                            : name == "lt"   ? "<"
                            : name == "gt"   ? ">"
                            : name == "quot" ? "\""
                            : name == "apos" ? "'"
                                             : nullptr;
        if (known == nullptr) {
            out += value[i];
            continue;
        }
        out += known;
        // The loop's own ++i then steps past the ';'. Replaced text is not scanned again, so
        // "&amp;lt;" gives "&lt;" and not "<".
        i = end;
    }
    return out;
}

// Enough for a value between double quotes, where '>' and an apostrophe may stand as they are.
std::string escaped(std::string_view value)
{
    std::string out;
    for (const char c : value) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

std::optional<PasswordGap> passwordGap(std::string_view document)
{
    const std::size_t tag = document.find("<AUTHDATA");
    if (tag == std::string_view::npos) return std::nullopt;
    // 9 is the length of "<AUTHDATA"; the next character must end the name, so a longer element
    // name does not match.
    std::size_t i = tag + 9;
    if (i >= document.size() || (!blank(document[i]) && document[i] != '/' && document[i] != '>'))
        return std::nullopt;
    std::optional<std::string_view> user;
    std::size_t afterUser = 0;
    // The attributes, up to the end of the start tag.
    while (i < document.size()) {
        while (i < document.size() && blank(document[i])) ++i;
        if (i >= document.size() || document[i] == '/' || document[i] == '>') break;
        const std::size_t nameStart = i;
        while (i < document.size() && !blank(document[i]) && document[i] != '=' && document[i] != '/' &&
               document[i] != '>')
            ++i;
        const std::string_view name = document.substr(nameStart, i - nameStart);
        while (i < document.size() && blank(document[i])) ++i;
        if (i >= document.size() || document[i] != '=') return std::nullopt;
        ++i;
        while (i < document.size() && blank(document[i])) ++i;
        if (i >= document.size() || (document[i] != '"' && document[i] != '\'')) return std::nullopt;
        const std::size_t close = document.find(document[i], i + 1);
        if (close == std::string_view::npos) return std::nullopt;
        const std::string_view value = document.substr(i + 1, close - i - 1);
        i = close + 1;
        // Even an empty PASSWORD counts as given.
        if (name == "PASSWORD") return std::nullopt;
        if (name == "USER") {
            user = value;
            // For `<AUTHDATA USER="demo"/>` this is 21, the offset of the '/'.
            afterUser = i;
        }
    }
    if (!user) return std::nullopt;
    PasswordGap gap;
    // Judged over the whole document, since one stray byte anywhere makes all of it Windows-1253.
    gap.utf8 = text::isValidUtf8(document);
    const std::string plain = replaced(*user);
    gap.user = gap.utf8 ? text::utf16ToAnsi(text::utf8ToUtf16(plain)) : text::AnsiString(plain);
    gap.at = afterUser;
    return gap;
}

std::string withPassword(std::string_view document, const PasswordGap& gap, const text::AnsiString& password)
{
    // The password must be in the document's own encoding, or the bytes added could change how the
    // whole text is read.
    const std::string value = gap.utf8 ? text::ansiToUtf8(password) : std::string(password);
    std::string out(document.substr(0, gap.at));
    out += " PASSWORD=\"" + escaped(value) + "\"";
    out += document.substr(gap.at);
    return out;
}

}  // namespace dvk::cli
