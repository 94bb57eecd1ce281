#include "text/Utf.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/BitCount.h"
#include "text/CharRules.h"

namespace dvk::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
    char32_t cp;       // kReplacement when the sequence is ill-formed
    std::size_t size;  // bytes taken; for an ill-formed sequence its maximal valid prefix, at least 1
    bool valid;
};

// Replies and packets are megabytes of mostly ASCII: eight bytes are tested at once.
constexpr std::size_t kWord = 8;

bool asciiWordAt(std::string_view s, std::size_t i) noexcept
{
    if (s.size() - i < kWord) return false;
    std::uint64_t word = 0;
    std::memcpy(&word, s.data() + i, kWord);
    return (word & 0x8080808080808080ULL) == 0;
}

bool isFollower(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

// One scalar value of standard UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
Decoded decodeOne(std::string_view s, std::size_t i)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        return {b0, 1, true};
    }
    std::size_t need = 0;
    char32_t cp = 0;
    // Bounds of the second byte exclude overlongs, surrogates and values above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1Fu;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0Fu;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07u;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return {kReplacement, 1, false};
    }
    std::size_t k = 1;
    for (; k <= need; ++k) {
        if (i + k >= s.size()) {
            return {kReplacement, k, false};
        }
        const auto b = static_cast<unsigned char>(s[i + k]);
        const bool ok = k == 1 ? (b >= lo && b <= hi) : isFollower(b);
        if (!ok) {
            return {kReplacement, k, false};
        }
        cp = (cp << 6) | (b & 0x3Fu);
    }
    return {cp, k, true};
}

void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

using detail::isHighSurrogate;
using detail::isLowSurrogate;

bool isValidUtf8(std::string_view bytes) noexcept
{
    // Counting takes Greek text sixteen bytes at a time; checking is the same walk.
    return utf16Length(bytes).has_value();
}

Utf8Char utf8CharAt(std::string_view utf8, std::size_t at) noexcept
{
    const Decoded d = decodeOne(utf8, at);
    return {d.cp, d.size, d.valid};
}

std::optional<std::size_t> utf16Length(std::string_view utf8) noexcept
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t size = utf8.size();
    std::size_t units = 0;
    for (std::size_t i = 0; i < size;) {
#if defined(__SSE2__)
        // Sixteen bytes of ASCII and two-byte characters, the last one ending in the block.
        while (size - i >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
            const auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
            if (high == 0) {
                units += 16;
                i += 16;
                continue;
            }
            const __m128i lead = _mm_cmpeq_epi8(
                _mm_subs_epu8(_mm_sub_epi8(v, _mm_set1_epi8('\xC2')), _mm_set1_epi8(0xDF - 0xC2)),
                _mm_setzero_si128());
            const __m128i follower =
                _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8('\xC0')), _mm_set1_epi8('\x80'));
            const auto leadBits = static_cast<unsigned>(_mm_movemask_epi8(lead));
            const auto followerBits = static_cast<unsigned>(_mm_movemask_epi8(follower));
            if ((leadBits | followerBits) != high || followerBits != ((leadBits << 1) & 0xFFFF) ||
                (leadBits & 0x8000) != 0)
                break;
            units += static_cast<std::size_t>(16 - bitCount16(followerBits));
            i += 16;
        }
        if (i == size) break;
#endif
        // Short texts and the ends of long ones: ASCII and two-byte characters without the
        // general decoder.
        if (bytes[i] < 0x80) {
            ++units;
            ++i;
            continue;
        }
        if (bytes[i] >= 0xC2 && bytes[i] <= 0xDF && i + 1 < size && isFollower(bytes[i + 1])) {
            ++units;
            i += 2;
            continue;
        }
        const Decoded d = decodeOne(utf8, i);
        if (!d.valid) return std::nullopt;
        units += d.cp >= 0x10000 ? 2 : 1;
        i += d.size;
    }
    return units;
}

namespace {

// Never more units than bytes (a pair takes four bytes, a replacement at least one).
std::size_t convertUtf8(std::string_view utf8, char16_t* dst)
{
    std::size_t n = 0;
    auto put = [&](char16_t unit) { dst[n++] = unit; };
    const std::size_t size = utf8.size();
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    for (std::size_t i = 0; i < size;) {
#if defined(__SSE2__)
        // Kept for its figure: see CodePage.cpp's sixteenToAnsi.
        // Sixteen bytes widened at once; as many units count as the block starts with ASCII
        // bytes. The rest is written over next: n <= i, so sixteen units always fit.
        if (size - i >= 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
            const __m128i zero = _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n), _mm_unpacklo_epi8(block, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n + 8), _mm_unpackhi_epi8(block, zero));
            const auto high = static_cast<unsigned>(_mm_movemask_epi8(block));
            const std::size_t ascii = high == 0 ? 16 : static_cast<std::size_t>(__builtin_ctz(high));
            n += ascii;
            i += ascii;
            if (ascii == 16) continue;
        }
        // Eight two-byte characters at once, a Greek word: each even byte a lead C2..DF, each
        // odd one a follower. A pair of bytes is one little-endian lane.
        while (size - i >= 16) {
            const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
            const __m128i lead = _mm_and_si128(pairs, _mm_set1_epi16(0x00FF));
            const __m128i follower = _mm_srli_epi16(pairs, 8);
            const __m128i zero = _mm_setzero_si128();
            const __m128i leadOver =
                _mm_subs_epu16(_mm_sub_epi16(lead, _mm_set1_epi16(0xC2)), _mm_set1_epi16(0xDF - 0xC2));
            const __m128i followerBits = _mm_and_si128(follower, _mm_set1_epi16(0xC0));
            const __m128i ok = _mm_and_si128(_mm_cmpeq_epi16(leadOver, zero),
                                             _mm_cmpeq_epi16(followerBits, _mm_set1_epi16(0x80)));
            if (_mm_movemask_epi8(ok) != 0xFFFF) break;
            const __m128i units = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(lead, _mm_set1_epi16(0x1F)), 6),
                                               _mm_and_si128(follower, _mm_set1_epi16(0x3F)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n), units);
            n += 8;
            i += 16;
        }
#else
        if (asciiWordAt(utf8, i)) {
            for (std::size_t j = 0; j < kWord; ++j) dst[n + j] = bytes[i + j];
            n += kWord;
            i += kWord;
            continue;
        }
#endif
        // Two-byte sequences (Greek among them), a run of them without the general decoder.
        while (i + 1 < size && bytes[i] >= 0xC2 && bytes[i] <= 0xDF && isFollower(bytes[i + 1])) {
            put(static_cast<char16_t>(((bytes[i] & 0x1Fu) << 6) | (bytes[i + 1] & 0x3Fu)));
            i += 2;
        }
        if (i == size) break;
        if (bytes[i] < 0x80) {
            put(bytes[i]);
            ++i;
            continue;
        }
        const Decoded d = decodeOne(utf8, i);
        if (d.cp < 0x10000) {
            put(static_cast<char16_t>(d.cp));
        } else {
            const char32_t v = d.cp - 0x10000;
            put(static_cast<char16_t>(0xD800 + (v >> 10)));
            put(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        }
        i += d.size;
    }
    return n;
}

}  // namespace

std::u16string utf8ToUtf16(std::string_view utf8)
{
    // Never more units than bytes (a pair takes four bytes, a replacement at least one), so
    // the result is written through a plain pointer and cut to size at the end.
    std::u16string out(utf8.size(), u'\0');
    out.resize(convertUtf8(utf8, out.data()));
    return out;
}

std::size_t utf8ToUtf16(std::string_view utf8, char16_t* out) noexcept
{
    return convertUtf8(utf8, out);
}

std::size_t completeUtf8Prefix(std::string_view utf8) noexcept
{
    // Bytes before a lead byte decode the same whatever follows it, so the cut changes nothing.
    const std::size_t size = utf8.size();
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
        const auto b = static_cast<unsigned char>(utf8[size - back]);
        if ((b & 0xC0) == 0x80) continue;  // a follower: look further back
        const std::size_t length = b >= 0xF0 && b <= 0xF4   ? 4
                                   : b >= 0xE0 && b <= 0xEF ? 3
                                   : b >= 0xC2 && b <= 0xDF ? 2
                                                            : 1;
        return length > back ? size - back : size;
    }
    return size;
}

std::string utf16ToUtf8(std::u16string_view utf16)
{
    std::string out;
    out.reserve(utf16.size() + utf16.size() / 4);
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        // Runs of ASCII, most of a packet, in one step each.
        std::size_t run = 0;
        while (i + run < utf16.size() && utf16[i + run] < 0x80) ++run;
        if (run > 0) {
            const std::size_t at = out.size();
            out.resize(at + run);
            char* dst = out.data() + at;
            for (std::size_t k = 0; k < run; ++k) dst[k] = static_cast<char>(utf16[i + k]);
            i += run - 1;
            continue;
        }
        char32_t cp = utf16[i];
        if (isHighSurrogate(cp) && i + 1 < utf16.size() && isLowSurrogate(utf16[i + 1])) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00u);
            ++i;
        } else if (isHighSurrogate(cp) || isLowSurrogate(cp)) {
            cp = kReplacement;
        }
        appendUtf8(out, cp);
    }
    return out;
}

std::string utf16UnitsToUtf8(std::u16string_view utf16)
{
    std::string out;
    out.reserve(utf16.size());
    for (const char16_t u : utf16) {
        appendUtf8(out, u);  // a surrogate goes out on its own, as three bytes
    }
    return out;
}

std::optional<std::u16string> consoleUtf8ToUtf16(std::string_view utf8)
{
    std::u16string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i++]);
        if (lead < 0x80) {
            out.push_back(lead);
            continue;
        }
        const std::size_t followers = (lead & 0x20) ? 2 : 1;
        if (utf8.size() - i < followers) {
            return std::nullopt;
        }
        uint32_t value = lead & 0x3Fu;
        for (std::size_t k = 0; k < followers; ++k) {
            const auto b = static_cast<unsigned char>(utf8[i++]);
            if (!isFollower(b)) {
                return std::nullopt;
            }
            value = (value << 6) | (b & 0x3Fu);
        }
        out.push_back(static_cast<char16_t>(value & 0xFFFFu));
    }
    return out;
}

std::string consoleAnsiToUtf8(std::string_view ansi)
{
    return utf16UnitsToUtf8(ansiToUtf16(ansi));
}

std::optional<AnsiString> consoleUtf8ToAnsi(std::string_view utf8)
{
    auto wide = consoleUtf8ToUtf16(utf8);
    if (!wide) {
        return std::nullopt;
    }
    return utf16ToAnsi(*wide);
}

std::string clientTextToUtf8(std::string_view bytes)
{
    return isValidUtf8(bytes) ? std::string(bytes) : ansiToUtf8(bytes);
}

namespace {

// The UTF-8 form of every code page byte (each one character of the basic plane, so at most
// three bytes), packed so that one four-byte store writes it: the bytes in memory order, the
// length beside. The same bytes as the way through UTF-16.
struct AnsiForms {
    std::array<std::uint32_t, 256> packed{};
    std::array<unsigned char, 256> length{};
};

const AnsiForms& ansiForms()
{
    static const AnsiForms forms = [] {
        AnsiForms table;
        for (unsigned b = 0; b < 256; ++b) {
            std::string utf8;
            appendUtf8(utf8, ansiCharToUtf16(static_cast<unsigned char>(b)));
            table.length[b] = static_cast<unsigned char>(utf8.size());
            utf8.resize(4, '\0');
            std::memcpy(&table.packed[b], utf8.data(), 4);
        }
        return table;
    }();
    return forms;
}

// Byte by byte, through the table; writes up to three bytes past the result.
std::size_t ansiBytesToUtf8(std::string_view ansi, char* out)
{
    const AnsiForms& forms = ansiForms();
    char* dst = out;
    std::size_t i = 0;
    while (i < ansi.size()) {
        if (asciiWordAt(ansi, i)) {
            std::memcpy(dst, ansi.data() + i, kWord);
            dst += kWord;
            i += kWord;
            continue;
        }
        // Four bytes stored whatever the form's length, without a branch on it: the room
        // holds three per byte and one more.
        const auto b = static_cast<unsigned char>(ansi[i++]);
        std::memcpy(dst, &forms.packed[b], 4);
        dst += forms.length[b];
    }
    return static_cast<std::size_t>(dst - out);
}

}  // namespace

std::size_t ansiToUtf8Into(std::string_view ansi, char* out)
{
    return ansiBytesToUtf8(ansi, out);
}

std::string ansiToUtf8(std::string_view ansi)
{
    const AnsiForms& forms = ansiForms();
    std::size_t size = 0;
    for (const char c : ansi) size += forms.length[static_cast<unsigned char>(c)];
    // Sized exactly, and room past the result for the four-byte stores the conversion makes.
    std::string out(size + 4, '\0');
    const std::size_t written = ansiToUtf8Into(ansi, out.data());
    out.resize(written);
    return out;
}

namespace {

// UTF-8 into the code page at out (room for utf8.size() bytes: never more bytes than it
// reads); returns how many it wrote. Through UTF-16 in units, a scratch buffer.
std::size_t convertUtf8ToAnsi(std::string_view utf8, char* out, std::u16string& units)
{
    if (units.size() < utf8.size()) units.resize(utf8.size());
    const std::size_t count = convertUtf8(utf8, units.data());
    return utf16ToAnsi(std::u16string_view(units.data(), count), out);
}

}  // namespace

AnsiString utf8ToAnsi(std::string_view utf8)
{
    AnsiString out(utf8.size(), '\0');
    std::u16string units;
    out.resize(convertUtf8ToAnsi(utf8, out.data(), units));
    return out;
}

void AnsiFromUtf8Pieces::append(std::string_view utf8)
{
    pieces_.append(utf8, [this](std::string_view ready) { convert(ready); });
}

void AnsiFromUtf8Pieces::convert(std::string_view utf8)
{
    // In parts small enough to stay in the cache, each cut after a whole character (what
    // comes before a lead byte converts the same whatever follows it).
    constexpr std::size_t kPart = std::size_t{64} << 10;
    char* at = ansi_.room(utf8.size());
    while (!utf8.empty()) {
        std::string_view part = utf8.substr(0, kPart);
        if (part.size() < utf8.size()) part = part.substr(0, completeUtf8Prefix(part));
        if (part.empty()) part = utf8;  // no lead byte to cut before: the rest at once
        const std::size_t written = convertUtf8ToAnsi(part, at, units_);
        if (firstNul_ == std::string_view::npos) {
            if (const void* nul = std::memchr(at, '\0', written))
                firstNul_ = ansi_.size() + static_cast<std::size_t>(static_cast<const char*>(nul) - at);
        }
        ansi_.grew(written);
        at += written;
        utf8.remove_prefix(part.size());
    }
}

LargeText AnsiFromUtf8Pieces::finish() &&
{
    pieces_.finish([this](std::string_view rest) { convert(rest); });
    return std::move(ansi_);
}

LargeText AnsiFromUtf8Pieces::finishBeforeNul() &&
{
    pieces_.finish([this](std::string_view rest) { convert(rest); });
    ansi_.truncate(firstNul_);
    return std::move(ansi_);
}

}  // namespace dvk::text
