#include "clientdata/packet/PacketText.h"

#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/BitCount.h"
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

#if defined(__SSE2__)
// Kept for its figure: bench/road's stage "fields and packet text" takes 11 ms of a 65 ms
// lookup of 100,000 customers with it, 22 to 30 ms without.
// Characters in sixteen bytes that go out as they stand in UTF-8: plain ASCII and two-byte
// Greek letters the code page has, the last character ending in the block. -1 for anything
// else, which the byte-by-byte way then takes.
int plainGreekCharacters(const char* at)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    auto is = [&v](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
    // Signed bytes: 0x20..0x7F are the ones above 0x1F.
    const __m128i special = _mm_or_si128(_mm_or_si128(is('&'), is('<')), _mm_or_si128(is('>'), is('"')));
    const __m128i plain =
        _mm_andnot_si128(_mm_or_si128(special, is('\'')), _mm_cmpgt_epi8(v, _mm_set1_epi8(0x1F)));
    const __m128i lead = _mm_or_si128(is('\xCE'), is('\xCF'));
    const __m128i follower = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8('\xC0')), _mm_set1_epi8('\x80'));
    const auto plainBits = static_cast<unsigned>(_mm_movemask_epi8(plain));
    const auto leadBits = static_cast<unsigned>(_mm_movemask_epi8(lead));
    const auto followerBits = static_cast<unsigned>(_mm_movemask_epi8(follower));
    if ((plainBits | leadBits | followerBits) != 0xFFFF || followerBits != ((leadBits << 1) & 0xFFFF) ||
        (leadBits & 0x8000) != 0)
        return -1;
    // U+0380..U+03BF follow CE, U+03C0..U+03FF follow CF; the code page lacks U+0380..U+0383,
    // U+0387, U+038B, U+038D, U+03A2 and everything from U+03CF on.
    const __m128i before = _mm_slli_si128(v, 1);
    const __m128i afterCE = _mm_cmpeq_epi8(before, _mm_set1_epi8('\xCE'));
    const __m128i afterCF = _mm_cmpeq_epi8(before, _mm_set1_epi8('\xCF'));
    const __m128i zero = _mm_setzero_si128();
    const __m128i lowCE = _mm_cmpeq_epi8(_mm_subs_epu8(v, _mm_set1_epi8('\x83')), zero);
    const __m128i lackedCE = _mm_or_si128(_mm_or_si128(lowCE, is('\x87')),
                                          _mm_or_si128(_mm_or_si128(is('\x8B'), is('\x8D')), is('\xA2')));
    const __m128i lackedCF =
        _mm_andnot_si128(_mm_cmpeq_epi8(_mm_subs_epu8(v, _mm_set1_epi8('\x8E')), zero), _mm_set1_epi8(-1));
    const __m128i lacked = _mm_or_si128(_mm_and_si128(afterCE, lackedCE), _mm_and_si128(afterCF, lackedCF));
    if (_mm_movemask_epi8(lacked) != 0) return -1;
    return 16 - text::bitCount16(followerBits);
}
#endif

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
#if defined(__SSE2__)
        if (charset == Charset::Utf8) {
            int block = 0;
            while (size - i >= 16 && (block = plainGreekCharacters(utf8.data() + i)) >= 0) {
                characters += static_cast<std::size_t>(block);
                i += 16;
            }
            if (i == size) break;
        }
#endif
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
