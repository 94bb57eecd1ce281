#include "clientdata/packet/PacketText.h"

#include <cstring>
#include <optional>

#include "text/CodePage.h"
#include "text/Utf.h"
#include "text/XmlReference.h"

namespace dvk::clientdata::packet {

namespace {

std::string hexByte(unsigned char b)
{
    const char* digits = "0123456789ABCDEF";
    return std::string("0x") + digits[b >> 4] + digits[b & 15];
}

// One UTF-8 character at raw[i]; advances i. Throws on a malformed, overlong or cut sequence,
// naming the byte that breaks it.
uint32_t nextUtf8(std::string_view raw, size_t& i)
{
    const text::Utf8Char c = text::utf8CharAt(raw, i);
    if (!c.valid) {
        const std::size_t breaking = c.size == 1 && !text::isUtf8Lead(raw[i]) ? i : i + c.size;
        if (breaking >= raw.size()) throw BadText("UTF-8 sequence cut short");
        throw BadText("invalid UTF-8 byte " + hexByte(static_cast<unsigned char>(raw[breaking])));
    }
    i += c.size;
    return c.value;
}

}  // namespace

unsigned char ansiForCodePoint(uint32_t codePoint)
{
    if (codePoint < 0x80) {
        return static_cast<unsigned char>(codePoint);
    }
    if (codePoint < 0x10000) {
        return text::utf16CharToAnsi(static_cast<char16_t>(codePoint)).value_or('?');
    }
    return '?';
}

TextDecoder TextDecoder::ansi()
{
    return TextDecoder(Mode::Ansi);
}

TextDecoder TextDecoder::utf8()
{
    (void)text::utf16CharToAnsi(u'\u0391');  // the code page's table is built here, not in the first row
    return TextDecoder(Mode::Utf8);
}

TextDecoder TextDecoder::singleByte(const std::array<int32_t, 256>& toUnicode)
{
    TextDecoder d(Mode::SingleByte);
    d.ansiToByte_.fill(-1);
    for (size_t b = 0; b < 256; ++b) {
        if (toUnicode[b] < 0) {
            d.byteToAnsi_[b] = -1;
            continue;
        }
        unsigned char a = ansiForCodePoint(static_cast<uint32_t>(toUnicode[b]));
        d.byteToAnsi_[b] = a;
        if (d.ansiToByte_[a] < 0 && (a != '?' || toUnicode[b] == '?')) {
            d.ansiToByte_[a] = static_cast<int16_t>(b);
        }
    }
    return d;
}

std::string TextDecoder::decode(std::string_view raw) const
{
    std::string out;
    decode(raw, out);
    return out;
}

void TextDecoder::decode(std::string_view raw, std::string& out) const
{
    // Most values need no work at all: ASCII (or ANSI) without references.
    if (mode_ == Mode::Ansi) {
        if (std::memchr(raw.data(), '&', raw.size()) == nullptr) {
            out.append(raw);
            return;
        }
    } else if (mode_ == Mode::Utf8) {
        bool plain = true;
        for (char c : raw) {
            if ((static_cast<unsigned char>(c) & 0x80) != 0 || c == '&') {
                plain = false;
                break;
            }
        }
        if (plain) {
            out.append(raw);
            return;
        }
    }
    decodeSlow(raw, out);
}

void TextDecoder::decodeSlow(std::string_view raw, std::string& out) const
{
    size_t i = 0;
    while (i < raw.size()) {
        char c = raw[i];
        if (c == '&') {
            appendReference(raw, i, out);
            continue;
        }
        auto byte = static_cast<unsigned char>(c);
        switch (mode_) {
            case Mode::Ansi:
                out += c;
                ++i;
                break;
            case Mode::Utf8: out += static_cast<char>(ansiForCodePoint(nextUtf8(raw, i))); break;
            case Mode::SingleByte:
                if (byteToAnsi_[byte] < 0) {
                    throw BadText("byte " + hexByte(byte) + " is no character of the declared encoding");
                }
                out += static_cast<char>(byteToAnsi_[byte]);
                ++i;
                break;
        }
    }
}

void TextDecoder::appendReference(std::string_view raw, size_t& i, std::string& out) const
{
    size_t end = raw.find(';', i);
    // The longest reference is "&#x10FFFF;" with leading zeros allowed; be generous.
    if (end == std::string_view::npos || end - i > 32) {
        throw BadText("'&' without a reference");
    }
    const std::string_view reference = raw.substr(i, end - i + 1);
    const std::string_view name = reference.substr(1, reference.size() - 2);
    i = end + 1;
    if (name == "amp") {
        out += '&';
    } else if (name == "lt") {
        out += '<';
    } else if (name == "gt") {
        out += '>';
    } else if (name == "quot") {
        out += '"';
    } else if (name == "apos") {
        out += '\'';
    } else if (!name.empty() && name[0] == '#') {
        // Control bytes are data here (CR, LF, TAB come as "&#013;"), so any code point the
        // reference grammar allows is taken; the code page decides what it becomes.
        std::size_t length = 0;
        const std::optional<char32_t> code = text::numericReference(reference, length);
        if (!code) {
            throw BadText("invalid character reference '" + std::string(reference) + "'");
        }
        const char32_t value = *code;
        // In the 8-bit form a reference up to 255 names a byte of the code page.
        if (mode_ == Mode::Ansi && value <= 0xFF) {
            out += static_cast<char>(value);
        } else {
            out += static_cast<char>(ansiForCodePoint(value));
        }
    } else {
        throw BadText("unknown entity '&" + std::string(name) + ";'");
    }
}

std::string TextDecoder::encodeName(std::string_view ansi) const
{
    std::string out;
    for (char c : ansi) {
        auto b = static_cast<unsigned char>(c);
        switch (mode_) {
            case Mode::Ansi: out += c; break;
            case Mode::Utf8: out += text::ansiToUtf8(std::string_view(&c, 1)); break;
            case Mode::SingleByte:
                // A character the encoding lacks cannot appear in a name; NUL never matches.
                out += ansiToByte_[b] < 0 ? '\0' : static_cast<char>(ansiToByte_[b]);
                break;
        }
    }
    return out;
}

namespace {

// Printable ASCII other than the five characters XML gives a meaning: copied as it is.
constexpr std::array<bool, 256> kPlainByte = [] {
    std::array<bool, 256> t{};
    for (unsigned b = 0x20; b < 0x80; ++b) t[b] = true;
    for (char c : {'&', '<', '>', '"', '\''}) t[static_cast<unsigned char>(c)] = false;
    return t;
}();

std::size_t plainRun(const char* text, std::size_t size)
{
    std::size_t i = 0;
    while (i < size && kPlainByte[static_cast<unsigned char>(text[i])]) ++i;
    return i;
}

// One ASCII byte that is not plain: an entity or a three-digit reference.
void appendSpecial(std::string& out, unsigned char b)
{
    if (const std::string_view entity = text::namedEntity(static_cast<char>(b)); !entity.empty()) {
        out += entity;
        return;
    }
    const char ref[6] = {'&', '#', '0', static_cast<char>('0' + b / 10), static_cast<char>('0' + b % 10),
                         ';'};
    out.append(ref, 6);
}

// Bytes of the upper half: as they stand (Ansi) or as UTF-8.
void appendHighBytes(std::string& out, std::string_view high, Charset charset)
{
    if (charset == Charset::Ansi) {
        out.append(high);
        return;
    }
    const std::size_t at = out.size();
    out.resize(at + text::ansiToUtf8Room(high.size()));
    out.resize(at + text::ansiToUtf8Into(high, out.data() + at));
}

}  // namespace

void appendEscaped(std::string& out, std::string_view ansi, Charset charset)
{
    // Values are mostly plain ASCII: whole runs of it are copied at once.
    for (std::size_t i = 0; i < ansi.size();) {
        if (const std::size_t run = plainRun(ansi.data() + i, ansi.size() - i); run > 0) {
            out.append(ansi.data() + i, run);
            i += run;
            continue;
        }
        const auto b = static_cast<unsigned char>(ansi[i]);
        if (b < 0x80) {
            appendSpecial(out, b);
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < ansi.size() && static_cast<unsigned char>(ansi[end]) >= 0x80) ++end;
        appendHighBytes(out, ansi.substr(i, end - i), charset);
        i = end;
    }
}

std::optional<std::size_t> appendEscapedUtf8(std::string& out, std::string_view utf8, Charset charset)
{
    const std::size_t start = out.size();
    const std::size_t size = utf8.size();
    // Bytes from `copied` on are written as they stand once something needs changing: plain
    // ASCII, and in UTF-8 every character the code page has, since its UTF-8 is the same.
    std::size_t copied = 0;
    auto flush = [&](std::size_t to) { out.append(utf8.data() + copied, to - copied); };
    std::size_t characters = 0;
    for (std::size_t i = 0; i < size;) {
        const auto b0 = static_cast<unsigned char>(utf8[i]);
        ++characters;
        if (kPlainByte[b0]) {
            ++i;
            continue;
        }
        if (b0 < 0x80) {
            flush(i);
            appendSpecial(out, b0);
            copied = ++i;
            continue;
        }
        const text::Utf8Char c = text::utf8CharAt(utf8, i);
        if (!c.valid || c.value >= 0x10000) {
            out.resize(start);
            return std::nullopt;
        }
        const unsigned char ansi = ansiForCodePoint(c.value);
        if (charset == Charset::Utf8 && ansi != '?') {
            i += c.size;
            continue;
        }
        flush(i);
        const char byte = static_cast<char>(ansi);
        if (ansi < 0x80)
            out += byte;
        else
            appendHighBytes(out, std::string_view(&byte, 1), charset);
        copied = i += c.size;
    }
    flush(size);
    return characters;
}

}  // namespace dvk::clientdata::packet
