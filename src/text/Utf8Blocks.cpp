#include "text/Utf8Blocks.h"

#include <array>
#include <cstdint>

#include "text/CodePage.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define DVK_UTF8_BLOCKS 1
#include <immintrin.h>
#endif

namespace dvk::text::detail {

#if defined(DVK_UTF8_BLOCKS)

namespace {

constexpr std::size_t kBlock = 64;

// The code page's byte for each follower 0x80..0xBF after the lead bytes C2, CE and CF
// (U+0080..U+00BF, U+0380..U+03BF, U+03C0..U+03FF); 0 where it lacks the character.
struct FollowerTables {
    alignas(64) std::array<unsigned char, 64> c2{};
    alignas(64) std::array<unsigned char, 64> ce{};
    alignas(64) std::array<unsigned char, 64> cf{};
};

const FollowerTables& followerTables()
{
    static const FollowerTables tables = [] {
        FollowerTables t;
        auto fill = [](std::array<unsigned char, 64>& table, char16_t first) {
            for (std::size_t i = 0; i < table.size(); ++i)
                table[i] = utf16CharToAnsi(static_cast<char16_t>(first + i)).value_or(0);
        };
        fill(t.c2, 0x0080);
        fill(t.ce, 0x0380);
        fill(t.cf, 0x03C0);
        return t;
    }();
    return tables;
}

#define DVK_BLOCKS_TARGET \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,popcnt,bmi2")))

DVK_BLOCKS_TARGET BlocksConverted convertBlocks(std::string_view utf8, char* out) noexcept
{
    const FollowerTables& tables = followerTables();
    const __m512i c2Table = _mm512_load_si512(tables.c2.data());
    const __m512i ceTable = _mm512_load_si512(tables.ce.data());
    const __m512i cfTable = _mm512_load_si512(tables.cf.data());
    const auto* in = reinterpret_cast<const unsigned char*>(utf8.data());
    // Blocks start every 64 bytes whatever they hold, so no load waits on the one before. A
    // character across a block's end is converted with its block; the next block then starts
    // on its follower, which it skips (carry).
    std::size_t start = 0;
    std::size_t written = 0;
    __mmask64 carry = 0;
    while (utf8.size() - start > kBlock) {
        const __m512i v = _mm512_loadu_si512(in + start);
        const __mmask64 high = _mm512_movepi8_mask(v);
        if (high == 0) {  // never after a carry: the follower is high
            _mm512_storeu_si512(out + written, v);
            start += kBlock;
            written += kBlock;
            continue;
        }
        const __mmask64 follower =
            _mm512_cmpeq_epi8_mask(_mm512_and_si512(v, _mm512_set1_epi8(static_cast<char>(0xC0))),
                                   _mm512_set1_epi8(static_cast<char>(0x80)));
        const __mmask64 c2 = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(static_cast<char>(0xC2)));
        const __mmask64 ce = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(static_cast<char>(0xCE)));
        const __mmask64 cf = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(static_cast<char>(0xCF)));
        const __mmask64 lead = c2 | ce | cf;
        // Every high byte a lead or a follower, each follower right after a lead; the last
        // lead's follower is the next block's first byte.
        const __m512i next = _mm512_loadu_si512(in + start + 1);
        const bool lastFollows = (in[start + kBlock] & 0xC0) == 0x80;
        if ((lead | follower) != high || follower != ((lead << 1) | carry) ||
            (lead >> 63 != 0 && !lastFollows))
            break;
        // The table lookups take the follower's low six bits: its place in the table.
        __m512i mapped = _mm512_maskz_permutexvar_epi8(c2, next, c2Table);
        mapped = _mm512_mask_permutexvar_epi8(mapped, ce, next, ceTable);
        mapped = _mm512_mask_permutexvar_epi8(mapped, cf, next, cfTable);
        // A character the code page lacks becomes '?' on the general road.
        if (_mm512_mask_test_epi8_mask(lead, mapped, mapped) != lead) break;
        const __m512i bytes = _mm512_mask_blend_epi8(lead, v, mapped);
        const __mmask64 keep = ~follower;
        // The whole vector: what lies past the count is written over next, and out has room
        // for every byte read, so even the last block's store stays inside it.
        _mm512_storeu_si512(out + written, _mm512_maskz_compress_epi8(keep, bytes));
        written += static_cast<std::size_t>(_mm_popcnt_u64(keep));
        carry = lead >> 63;
        start += kBlock;
    }
    return {start + static_cast<std::size_t>(carry), written};
}

constexpr std::size_t kWideBlock = 32;

DVK_BLOCKS_TARGET BlocksConverted convertBlocksToUtf16(std::string_view utf8, char16_t* out) noexcept
{
    const auto* in = reinterpret_cast<const unsigned char*>(utf8.data());
    // As convertBlocks: blocks every 32 bytes, a character across a block's end converted with
    // its block and its follower skipped by the next (carry).
    std::size_t start = 0;
    std::size_t written = 0;
    __mmask32 carry = 0;
    while (utf8.size() - start > kWideBlock) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + start));
        const __m512i units = _mm512_cvtepu8_epi16(v);
        const __mmask32 high = _mm256_movepi8_mask(v);
        if (high == 0) {
            _mm512_storeu_si512(out + written, units);
            start += kWideBlock;
            written += kWideBlock;
            continue;
        }
        const __mmask32 follower =
            _mm256_cmpeq_epi8_mask(_mm256_and_si256(v, _mm256_set1_epi8(static_cast<char>(0xC0))),
                                   _mm256_set1_epi8(static_cast<char>(0x80)));
        // C2..DF: the lead bytes of two-byte characters.
        const __mmask32 lead = _mm256_cmple_epu8_mask(
            _mm256_sub_epi8(v, _mm256_set1_epi8(static_cast<char>(0xC2))), _mm256_set1_epi8(0xDF - 0xC2));
        const bool lastFollows = (in[start + kWideBlock] & 0xC0) == 0x80;
        if ((lead | follower) != high || follower != static_cast<__mmask32>((lead << 1) | carry) ||
            (lead >> 31 != 0 && !lastFollows))
            break;
        const __m512i next =
            _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + start + 1)));
        const __m512i pairs =
            _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(units, _mm512_set1_epi16(0x1F)), 6),
                            _mm512_and_si512(next, _mm512_set1_epi16(0x3F)));
        const __mmask32 keep = ~follower;
        // The whole vector, as convertBlocks does: out has room for every byte read.
        _mm512_storeu_si512(out + written,
                            _mm512_maskz_compress_epi16(keep, _mm512_mask_blend_epi16(lead, units, pairs)));
        written += static_cast<std::size_t>(_mm_popcnt_u32(keep));
        carry = lead >> 31;
        start += kWideBlock;
    }
    return {start + static_cast<std::size_t>(carry), written};
}

// The two UTF-8 bytes of each code page byte 0x80..0xFF whose character takes two; a lead of
// 0 where it takes three (the euro sign, quotes, dashes).
struct TwoByteForms {
    alignas(64) std::array<unsigned char, 128> lead{};
    alignas(64) std::array<unsigned char, 128> follower{};
};

const TwoByteForms& twoByteForms()
{
    static const TwoByteForms forms = [] {
        TwoByteForms f;
        for (unsigned b = 0x80; b < 0x100; ++b) {
            const char16_t unit = ansiCharToUtf16(static_cast<unsigned char>(b));
            if (unit < 0x80 || unit >= 0x800) continue;
            f.lead[b - 0x80] = static_cast<unsigned char>(0xC0 | (unit >> 6));
            f.follower[b - 0x80] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
        }
        return f;
    }();
    return forms;
}

constexpr std::size_t kAnsiBlock = 32;

DVK_BLOCKS_TARGET BlocksConverted convertAnsiBlocks(std::string_view ansi, char* out) noexcept
{
    const TwoByteForms& forms = twoByteForms();
    const __m512i leadLow = _mm512_load_si512(forms.lead.data());
    const __m512i leadHigh = _mm512_load_si512(forms.lead.data() + 64);
    const __m512i followerLow = _mm512_load_si512(forms.follower.data());
    const __m512i followerHigh = _mm512_load_si512(forms.follower.data() + 64);
    // Byte i of the block and its follower side by side: first bytes from the first operand
    // (0..31), followers from the second (64..95).
    alignas(64) static const std::array<unsigned char, 64> pairOrder = [] {
        std::array<unsigned char, 64> order{};
        for (std::size_t i = 0; i < 32; ++i) {
            order[2 * i] = static_cast<unsigned char>(i);
            order[2 * i + 1] = static_cast<unsigned char>(64 + i);
        }
        return order;
    }();
    const __m512i pairs = _mm512_load_si512(pairOrder.data());
    const auto* in = reinterpret_cast<const unsigned char*>(ansi.data());
    std::size_t start = 0;
    std::size_t written = 0;
    while (ansi.size() - start > kAnsiBlock) {
        // The block in the low half, zeros above.
        const __m512i wide = _mm512_maskz_loadu_epi8(0xFFFFFFFFULL, in + start);
        const auto high = static_cast<__mmask32>(_mm512_movepi8_mask(wide));
        if (high == 0) {
            _mm512_mask_storeu_epi8(out + written, 0xFFFFFFFFULL, wide);
            start += kAnsiBlock;
            written += kAnsiBlock;
            continue;
        }
        // The tables are looked up by the low seven bits: a high byte's place in them.
        const __m512i leads = _mm512_permutex2var_epi8(leadLow, wide, leadHigh);
        if ((_mm512_testn_epi8_mask(leads, leads) & high) != 0) break;  // a three-byte form
        const __m512i followers = _mm512_permutex2var_epi8(followerLow, wide, followerHigh);
        const __m512i first = _mm512_mask_blend_epi8(high, wide, leads);
        const __m512i both = _mm512_permutex2var_epi8(first, pairs, followers);
        // Every first byte; a follower only after a high byte.
        const __mmask64 keep = 0x5555555555555555ULL | _pdep_u64(high, 0xAAAAAAAAAAAAAAAAULL);
        // The whole vector: the room of three bytes per byte read covers it.
        _mm512_storeu_si512(out + written, _mm512_maskz_compress_epi8(keep, both));
        written += kAnsiBlock + static_cast<std::size_t>(_mm_popcnt_u32(high));
        start += kAnsiBlock;
    }
    return {start, written};
}

DVK_BLOCKS_TARGET inline __mmask64 bytesEqual(__m512i v, char c) noexcept
{
    return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(c));
}

DVK_BLOCKS_TARGET std::size_t attributeCharacters(std::string_view utf8) noexcept
{
    const FollowerTables& tables = followerTables();
    const __m512i c2Table = _mm512_load_si512(tables.c2.data());
    const __m512i ceTable = _mm512_load_si512(tables.ce.data());
    const __m512i cfTable = _mm512_load_si512(tables.cf.data());
    const auto* in = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t size = utf8.size();
    std::size_t followers = 0;
    __mmask64 carry = 0;
    for (std::size_t start = 0; start < size; start += kBlock) {
        const std::size_t left = size - start;
        // Masked loads: bytes past the text are neither read nor able to fault, and load as
        // zero, which no mask below takes for anything.
        const __mmask64 here = left >= kBlock ? ~__mmask64{0} : (__mmask64{1} << left) - 1;
        const __m512i v = _mm512_maskz_loadu_epi8(here, in + start);
        const __m512i next =
            _mm512_maskz_loadu_epi8(left > kBlock ? ~__mmask64{0} : here >> 1, in + start + 1);
        const __mmask64 special = bytesEqual(v, '&') | bytesEqual(v, '<') | bytesEqual(v, '>') |
                                  bytesEqual(v, '"') | bytesEqual(v, '\'');
        const __mmask64 plain =
            _mm512_cmpge_epu8_mask(v, _mm512_set1_epi8(0x20)) & ~_mm512_movepi8_mask(v) & ~special;
        const __mmask64 follower =
            _mm512_cmpeq_epi8_mask(_mm512_and_si512(v, _mm512_set1_epi8(static_cast<char>(0xC0))),
                                   _mm512_set1_epi8(static_cast<char>(0x80)));
        const __mmask64 c2 = bytesEqual(v, static_cast<char>(0xC2));
        const __mmask64 ce = bytesEqual(v, static_cast<char>(0xCE));
        const __mmask64 cf = bytesEqual(v, static_cast<char>(0xCF));
        const __mmask64 lead = c2 | ce | cf;
        // Every byte plain, a lead or a follower, each follower right after a lead: a lead
        // on the text's last byte asks for a follower past it, which is not there.
        if ((plain | lead | follower) != here || follower != ((lead << 1) | carry)) return kNotPlain;
        __m512i mapped = _mm512_maskz_permutexvar_epi8(c2, next, c2Table);
        mapped = _mm512_mask_permutexvar_epi8(mapped, ce, next, ceTable);
        mapped = _mm512_mask_permutexvar_epi8(mapped, cf, next, cfTable);
        if (_mm512_mask_test_epi8_mask(lead, mapped, mapped) != lead) return kNotPlain;
        followers += static_cast<std::size_t>(_mm_popcnt_u64(follower));
        carry = lead >> 63;
    }
    // A lead on the last byte of a text that fills its last block.
    return carry != 0 ? kNotPlain : size - followers;
}

}  // namespace

bool haveUtf8Blocks() noexcept
{
    static const bool have = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                             __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
                             __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("popcnt") &&
                             __builtin_cpu_supports("bmi2");
    return have;
}

BlocksConverted utf8BlocksToAnsi(std::string_view utf8, char* out) noexcept
{
    return haveUtf8Blocks() ? convertBlocks(utf8, out) : BlocksConverted{};
}

BlocksConverted utf8BlocksToUtf16(std::string_view utf8, char16_t* out) noexcept
{
    return haveUtf8Blocks() ? convertBlocksToUtf16(utf8, out) : BlocksConverted{};
}

BlocksConverted ansiBlocksToUtf8(std::string_view ansi, char* out) noexcept
{
    return haveUtf8Blocks() ? convertAnsiBlocks(ansi, out) : BlocksConverted{};
}

std::size_t plainAttributeCharacters(std::string_view utf8) noexcept
{
    return haveUtf8Blocks() ? attributeCharacters(utf8) : kNotPlain;
}

#else

bool haveUtf8Blocks() noexcept
{
    return false;
}

BlocksConverted utf8BlocksToAnsi(std::string_view, char*) noexcept
{
    return {};
}

BlocksConverted utf8BlocksToUtf16(std::string_view, char16_t*) noexcept
{
    return {};
}

BlocksConverted ansiBlocksToUtf8(std::string_view, char*) noexcept
{
    return {};
}

std::size_t plainAttributeCharacters(std::string_view) noexcept
{
    return kNotPlain;
}

#endif

}  // namespace dvk::text::detail
