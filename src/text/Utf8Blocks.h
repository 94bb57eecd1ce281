#pragma once
// UTF-8 straight into the code page, 64 bytes at a time, and into UTF-16, 32 at a time, on
// processors with AVX-512 VBMI2. A reply is ASCII and two-byte characters almost throughout
// (Greek among them), which these take whole blocks of at once.
#include <cstddef>
#include <string_view>

namespace dvk::text::detail {

struct BlocksConverted {
    std::size_t read = 0;
    std::size_t written = 0;
};

// True when this processor runs utf8BlocksToAnsi; it converts nothing otherwise.
bool haveUtf8Blocks() noexcept;

// Converts blocks of 64 bytes from the start of utf8 into out (room for as many bytes as it
// reads) while each holds only ASCII and two-byte characters the code page has; a character
// across a block's end goes with that block. Stops before the first block that does not,
// and before the last 64 bytes at the latest. The bytes written are those of
// utf16ToAnsi(utf8ToUtf16()) for the bytes read.
BlocksConverted utf8BlocksToAnsi(std::string_view utf8, char* out) noexcept;

// The same into UTF-16 (room for as many units as bytes read), 32 bytes at a time while they
// hold only ASCII and two-byte characters; written counts units. The units written are those
// of utf8ToUtf16 for the bytes read.
BlocksConverted utf8BlocksToUtf16(std::string_view utf8, char16_t* out) noexcept;

// Code page text into UTF-8, 32 bytes at a time while each byte is ASCII or a character of
// two UTF-8 bytes (Greek letters among them); out has room for three bytes per byte read and
// one more (it may write past the bytes it counts). Stops before the first block that does
// not, and before the last 32 bytes at the latest. The bytes written are those of ansiToUtf8.
BlocksConverted ansiBlocksToUtf8(std::string_view ansi, char* out) noexcept;

// What plainAttributeCharacters answers when it cannot tell.
inline constexpr std::size_t kNotPlain = static_cast<std::size_t>(-1);

// The characters of utf8 when every one is printable ASCII other than & < > " ' or a
// two-byte character the code page has: a text an XML attribute in UTF-8 carries as it
// stands. Checked 64 bytes at a time, never reading past the text; kNotPlain when any other
// character (or a malformed byte) is there, or when this processor lacks the blocks.
std::size_t plainAttributeCharacters(std::string_view utf8) noexcept;

}  // namespace dvk::text::detail
