#pragma once
// Windows-1253, the program's ANSI code page. AnsiString holds its bytes.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dvk::text {

using AnsiString = std::string;

// Bijective on all 256 byte values: bytes 1253 leaves undefined map to U+0081..U+009F
// and U+F8F9..U+F8FB, as the system does, so an editor round trip keeps every byte.
char16_t ansiCharToUtf16(unsigned char byte) noexcept;
std::u16string ansiToUtf16(std::string_view ansi);

// The byte for one UTF-16 code unit, or nullopt when the code page lacks it.
std::optional<unsigned char> utf16CharToAnsi(char16_t unit) noexcept;

// A character the code page lacks becomes '?'. A surrogate pair is one character and
// so becomes one '?'; a lone surrogate becomes one '?' too.
AnsiString utf16ToAnsi(std::u16string_view wide);
// The same into the caller's memory, room for wide.size() bytes; returns how many it wrote.
std::size_t utf16ToAnsi(std::u16string_view wide, char* out) noexcept;

}  // namespace dvk::text
