#include "clientdata/packet/PacketText.h"

#include <cstring>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/BitCount.h"
#include "text/CodePage.h"
#include "text/Utf8Blocks.h"
#include "text/XmlReference.h"

namespace dvk::clientdata::packet {

namespace {

// Every UTF-16 code unit's ANSI byte ('?' for none), built once from the code page.
const std::vector<unsigned char>& unicodeToAnsiTable()
{
    static const std::vector<unsigned char> table = [] {
        std::vector<unsigned char> t(0x10000, '?');
        for (uint32_t u = 0; u < 0x10000; ++u) {
            if (auto b = text::utf16CharToAnsi(static_cast<char16_t>(u))) {
                t[u] = *b;
            }
        }
        return t;
    }();
    return table;
}

struct Utf8Bytes {
    char bytes[3];
    uint8_t length;
};

// Every ANSI byte as UTF-8 (the code page maps each byte into the BMP).
const std::array<Utf8Bytes, 256>& ansiToUtf8Table()
{
    static const std::array<Utf8Bytes, 256> table = [] {
        std::array<Utf8Bytes, 256> t{};
        for (unsigned b = 0; b < 256; ++b) {
            uint32_t u = text::ansiCharToUtf16(static_cast<unsigned char>(b));
            Utf8Bytes& e = t[b];
            if (u < 0x80) {
                e = {{static_cast<char>(u)}, 1};
            } else if (u < 0x800) {
                e = {{static_cast<char>(0xC0 | (u >> 6)), static_cast<char>(0x80 | (u & 0x3F))}, 2};
            } else {
                e = {{static_cast<char>(0xE0 | (u >> 12)), static_cast<char>(0x80 | ((u >> 6) & 0x3F)),
                      static_cast<char>(0x80 | (u & 0x3F))},
                     3};
            }
        }
        return t;
    }();
    return table;
}

std::string hexByte(unsigned char b)
{
    const char* digits = "0123456789ABCDEF";
    return std::string("0x") + digits[b >> 4] + digits[b & 15];
}

// One UTF-8 sequence at raw[i]; advances i. Throws on a malformed or overlong sequence.
uint32_t nextUtf8(std::string_view raw, size_t& i)
{
    auto byte = [&](size_t k) { return static_cast<unsigned char>(raw[k]); };
    unsigned char lead = byte(i);
    int extra = 0;
    uint32_t cp = 0;
    uint32_t min = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1, cp = lead & 0x1Fu, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2, cp = lead & 0x0Fu, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3, cp = lead & 0x07u, min = 0x10000;
    } else {
        throw BadText("invalid UTF-8 byte " + hexByte(lead));
    }
    if (i + static_cast<size_t>(extra) >= raw.size()) {
        throw BadText("UTF-8 sequence cut short");
    }
    for (int k = 1; k <= extra; ++k) {
        unsigned char c = byte(i + static_cast<size_t>(k));
        if ((c & 0xC0) != 0x80) {
            throw BadText("invalid UTF-8 byte " + hexByte(c));
        }
        cp = (cp << 6) | (c & 0x3Fu);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        throw BadText("invalid UTF-8 sequence");
    }
    i += static_cast<size_t>(extra) + 1;
    return cp;
}

}  // namespace

unsigned char ansiForCodePoint(uint32_t codePoint)
{
    if (codePoint < 0x80) {
        return static_cast<unsigned char>(codePoint);
    }
    if (codePoint < 0x10000) {
        return unicodeToAnsiTable()[codePoint];
    }
    return '?';
}

TextDecoder TextDecoder::ansi()
{
    return TextDecoder(Mode::Ansi);
}

TextDecoder TextDecoder::utf8()
{
    unicodeToAnsiTable();  // built here, not inside the first row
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
            case Mode::Utf8: {
                const Utf8Bytes& e = ansiToUtf8Table()[b];
                out.append(e.bytes, e.length);
                break;
            }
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

void appendAnsiByte(std::string& out, unsigned char b, Charset charset)
{
    if (b < 0x80 || charset == Charset::Ansi) {
        out += static_cast<char>(b);
        return;
    }
    const Utf8Bytes& e = ansiToUtf8Table()[b];
    out.append(e.bytes, e.length);
}

bool isFollower(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

#if defined(__SSE2__)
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
        const auto b = static_cast<unsigned char>(ansi[i++]);
        if (b < 0x80) {
            appendSpecial(out, b);
        } else {
            appendAnsiByte(out, b, charset);
        }
    }
}

std::optional<std::size_t> appendEscapedUtf8(std::string& out, std::string_view utf8, Charset charset)
{
    // Most texts go out whole as they stand, checked a block at a time where the processor can.
    if (charset == Charset::Utf8) {
        if (const std::size_t plain = text::detail::plainAttributeCharacters(utf8);
            plain != text::detail::kNotPlain) {
            out.append(utf8);
            return plain;
        }
    }
    const std::vector<unsigned char>& toAnsi = unicodeToAnsiTable();
    const std::size_t start = out.size();
    const std::size_t size = utf8.size();
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(utf8[k]); };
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
        const unsigned char b0 = byte(i);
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
        // Two- and three-byte sequences by the standard's bounds: no overlongs, no surrogates.
        uint32_t cp = 0;
        std::size_t length = 0;
        if (b0 >= 0xC2 && b0 <= 0xDF && i + 1 < size && isFollower(byte(i + 1))) {
            cp = ((b0 & 0x1Fu) << 6) | (byte(i + 1) & 0x3Fu);
            length = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF && i + 2 < size && isFollower(byte(i + 1)) &&
                   isFollower(byte(i + 2)) && !(b0 == 0xE0 && byte(i + 1) < 0xA0) &&
                   !(b0 == 0xED && byte(i + 1) > 0x9F)) {
            cp = ((b0 & 0x0Fu) << 12) | ((byte(i + 1) & 0x3Fu) << 6) | (byte(i + 2) & 0x3Fu);
            length = 3;
        } else {
            out.resize(start);
            return std::nullopt;
        }
        const unsigned char ansi = toAnsi[cp];
        if (charset == Charset::Utf8 && ansi != '?') {
            i += length;
            continue;
        }
        flush(i);
        appendAnsiByte(out, ansi, charset);
        copied = i += length;
    }
    flush(size);
    return characters;
}

}  // namespace dvk::clientdata::packet
