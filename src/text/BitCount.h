#pragma once
// Set bits in a 16-bit mask, as byte-block scans need them. The compiler's builtin is a library
// call on processors without a population-count instruction, the baseline this is built for.
#include <array>
#include <cstdint>

namespace dvk::text {

inline int bitCount16(unsigned mask) noexcept
{
    static constexpr std::array<std::uint8_t, 256> kBits = [] {
        std::array<std::uint8_t, 256> bits{};
        for (unsigned b = 1; b < 256; ++b) bits[b] = static_cast<std::uint8_t>((b & 1U) + bits[b >> 1]);
        return bits;
    }();
    return kBits[mask & 0xFFU] + kBits[(mask >> 8) & 0xFFU];
}

}  // namespace dvk::text
