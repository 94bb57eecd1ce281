#include "text/CodePage.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/CharRules.h"

namespace dvk::text {
namespace {

// Bytes 0x80..0xFF; below 0x80 the code page is ASCII.
constexpr std::array<char16_t, 128> kHighHalf = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x0088, 0x2030, 0x008A, 0x2039, 0x008C, 0x008D, 0x008E, 0x008F,  // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x0098, 0x2122, 0x009A, 0x203A, 0x009C, 0x009D, 0x009E, 0x009F,  // 0x98
    0x00A0, 0x0385, 0x0386, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,  // 0xA0
    0x00A8, 0x00A9, 0xF8F9, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x2015,  // 0xA8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x0384, 0x00B5, 0x00B6, 0x00B7,  // 0xB0
    0x0388, 0x0389, 0x038A, 0x00BB, 0x038C, 0x00BD, 0x038E, 0x038F,  // 0xB8
    0x0390, 0x0391, 0x0392, 0x0393, 0x0394, 0x0395, 0x0396, 0x0397,  // 0xC0
    0x0398, 0x0399, 0x039A, 0x039B, 0x039C, 0x039D, 0x039E, 0x039F,  // 0xC8
    0x03A0, 0x03A1, 0xF8FA, 0x03A3, 0x03A4, 0x03A5, 0x03A6, 0x03A7,  // 0xD0
    0x03A8, 0x03A9, 0x03AA, 0x03AB, 0x03AC, 0x03AD, 0x03AE, 0x03AF,  // 0xD8
    0x03B0, 0x03B1, 0x03B2, 0x03B3, 0x03B4, 0x03B5, 0x03B6, 0x03B7,  // 0xE0
    0x03B8, 0x03B9, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BE, 0x03BF,  // 0xE8
    0x03C0, 0x03C1, 0x03C2, 0x03C3, 0x03C4, 0x03C5, 0x03C6, 0x03C7,  // 0xF0
    0x03C8, 0x03C9, 0x03CA, 0x03CB, 0x03CC, 0x03CD, 0x03CE, 0xF8FB,  // 0xF8
};

// Code unit -> byte, ASCII included; 0 means the code page lacks the character, except for
// NUL itself. A flat table: replies of megabytes pass here.
using ReverseTable = std::array<unsigned char, 0x10000>;

const ReverseTable& reverseTable()
{
    static const ReverseTable table = [] {
        ReverseTable t{};
        for (std::size_t i = 1; i < 0x80; ++i) t[i] = static_cast<unsigned char>(i);
        for (std::size_t i = 0; i < kHighHalf.size(); ++i) {
            t[kHighHalf[i]] = static_cast<unsigned char>(0x80 + i);
        }
        return t;
    }();
    return table;
}

}  // namespace

char16_t ansiCharToUtf16(unsigned char byte) noexcept
{
    return byte < 0x80 ? static_cast<char16_t>(byte) : kHighHalf[byte - 0x80u];
}

std::u16string ansiToUtf16(std::string_view ansi)
{
    std::u16string out;
    out.resize(ansi.size());
    for (std::size_t i = 0; i < ansi.size(); ++i) {
        out[i] = ansiCharToUtf16(static_cast<unsigned char>(ansi[i]));
    }
    return out;
}

std::optional<unsigned char> utf16CharToAnsi(char16_t unit) noexcept
{
    if (unit < 0x80) {
        return static_cast<unsigned char>(unit);
    }
    const unsigned char byte = reverseTable()[unit];
    if (byte != 0) {
        return byte;
    }
    return std::nullopt;
}

namespace {

#if defined(__SSE2__)
// Kept for its figure (with Utf.cpp's blocks): bench/road's stage "reply to 1253 as it comes"
// takes 2.7 ms of a 65 ms lookup of 100,000 customers with them, 27 ms without.
// Sixteen units into sixteen bytes when every one is ASCII or one of the Greek letters
// U+038E..U+03CE (U+03A2 unassigned), which the code page holds at the unit less 0x2D0: the
// whole of a Greek name but its capital accented vowels. False, and nothing written, else.
bool sixteenToAnsi(const char16_t* in, char* out) noexcept
{
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8));
    const __m128i zero = _mm_setzero_si128();
    const __m128i highBits = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i asciiA = _mm_cmpeq_epi16(_mm_and_si128(a, highBits), zero);
    const __m128i asciiB = _mm_cmpeq_epi16(_mm_and_si128(b, highBits), zero);
    if (_mm_movemask_epi8(_mm_and_si128(asciiA, asciiB)) == 0xFFFF) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(a, b));
        return true;
    }
    const __m128i first = _mm_set1_epi16(0x038E);
    const __m128i span = _mm_set1_epi16(0x03CE - 0x038E);
    const __m128i hole = _mm_set1_epi16(0x03A2);
    // In the range when unit - first, taken unsigned, does not exceed the span.
    auto greek = [&](__m128i v) {
        const __m128i over = _mm_subs_epu16(_mm_sub_epi16(v, first), span);
        return _mm_andnot_si128(_mm_cmpeq_epi16(v, hole), _mm_cmpeq_epi16(over, zero));
    };
    const __m128i greekA = greek(a);
    const __m128i greekB = greek(b);
    const __m128i known = _mm_and_si128(_mm_or_si128(asciiA, greekA), _mm_or_si128(asciiB, greekB));
    if (_mm_movemask_epi8(known) != 0xFFFF) return false;
    const __m128i shift = _mm_set1_epi16(0x02D0);
    const __m128i bytesA = _mm_sub_epi16(a, _mm_and_si128(greekA, shift));
    const __m128i bytesB = _mm_sub_epi16(b, _mm_and_si128(greekB, shift));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(bytesA, bytesB));
    return true;
}
#endif

}  // namespace

std::size_t utf16ToAnsi(std::u16string_view wide, char* out) noexcept
{
    const unsigned char* table = reverseTable().data();
    const char16_t* in = wide.data();
    const std::size_t size = wide.size();
    // Plain pointers: a store through the string's operator[] could alias anything, and the
    // compiler would reload every pointer on each unit. Replies of megabytes pass here.
    char* dst = out;
    char* const start = dst;
    for (std::size_t i = 0; i < size; ++i) {
#if defined(__SSE2__)
        // A reply is ASCII and Greek letters: sixteen units at a time while it is.
        while (size - i >= 16 && sixteenToAnsi(in + i, dst)) {
            dst += 16;
            i += 16;
        }
#else
        while (size - i >= 8) {
            std::uint64_t a = 0, b = 0;
            std::memcpy(&a, in + i, 8);
            std::memcpy(&b, in + i + 4, 8);
            if (((a | b) & 0xFF80FF80FF80FF80ULL) != 0) break;
            for (std::size_t k = 0; k < 8; ++k) dst[k] = static_cast<char>(in[i + k]);
            dst += 8;
            i += 8;
        }
#endif
        if (i == size) break;
        const char16_t u = in[i];
        const unsigned char byte = table[u];
        // 0 in the table only where the code page lacks the character, or for NUL itself.
        if (byte != 0 || u == 0) [[likely]] {
            *dst++ = static_cast<char>(byte);
            continue;
        }
        if (detail::isHighSurrogate(u) && i + 1 < size && detail::isLowSurrogate(in[i + 1])) {
            ++i;  // the pair is one character
        }
        *dst++ = '?';
    }
    return static_cast<std::size_t>(dst - start);
}

AnsiString utf16ToAnsi(std::u16string_view wide)
{
    AnsiString out(wide.size(), '\0');
    out.resize(utf16ToAnsi(wide, out.data()));
    return out;
}

}  // namespace dvk::text
