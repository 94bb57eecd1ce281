#pragma once
// UTF-8 <-> UTF-16 conversions: the standard ones for the library boundary, and the
// console's own ANSI <-> UTF-8 conversions with their deliberate quirks.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/CodePage.h"
#include "text/LargeText.h"

namespace dvk::text {

// Standard UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view bytes) noexcept;
// The UTF-16 units of standard UTF-8 (two for a character outside the basic plane); nullopt
// when it is not standard UTF-8.
std::optional<std::size_t> utf16Length(std::string_view utf8) noexcept;
// Standard conversions; each ill-formed sequence (its maximal valid prefix) and each
// lone surrogate becomes U+FFFD.
std::u16string utf8ToUtf16(std::string_view utf8);
// The same conversion into the caller's memory, room for utf8.size() units; returns how many
// it wrote.
std::size_t utf8ToUtf16(std::string_view utf8, char16_t* out) noexcept;
// One character of standard UTF-8 starting at utf8[at] (at < utf8.size()): its value and
// its length in bytes. Not valid when the sequence there is ill-formed or cut short: size is
// then its maximal valid prefix (at least 1), so utf8[at + size], if any, is the byte that
// breaks it; value is U+FFFD.
// A byte that may start a character of standard UTF-8 (ASCII, or the lead of a longer one).
constexpr bool isUtf8Lead(char byte) noexcept
{
    const auto b = static_cast<unsigned char>(byte);
    return b < 0x80 || (b >= 0xC2 && b <= 0xF4);
}
struct Utf8Char {
    char32_t value;
    std::size_t size;
    bool valid;
};
Utf8Char utf8CharAt(std::string_view utf8, std::size_t at) noexcept;
// Where the bytes that convert the same whatever follows them end: before a last character
// the text cuts short. Text given in pieces converts this much now, the rest with the next.
std::size_t completeUtf8Prefix(std::string_view utf8) noexcept;

// UTF-8 text given piece by piece: hands on each piece's bytes that convert now and keeps the
// start of a character the piece cuts for the next one, so a conversion of the parts gives
// what converting the whole text at once does, wherever the pieces end.
class Utf8Pieces {
public:
    template <class Convert>
    void append(std::string_view piece, Convert&& convert)
    {
        std::string joined;
        if (!pending_.empty()) {
            joined = std::move(pending_);
            pending_.clear();
            joined.append(piece);
            piece = joined;
        }
        const std::size_t now = completeUtf8Prefix(piece);
        convert(piece.substr(0, now));
        pending_.assign(piece.substr(now));
    }
    // The text has ended: a character it cut short converts as it stands.
    template <class Convert>
    void finish(Convert&& convert)
    {
        convert(std::string_view(pending_));
        pending_.clear();
    }
    std::size_t pendingBytes() const { return pending_.size(); }

private:
    std::string pending_;
};

// UTF-8 text given piece by piece (a reply as the engine makes it) turned into the code page
// as each piece comes: the bytes utf8ToAnsi gives for the whole text, without ever holding
// the whole UTF-8 or its UTF-16.
class AnsiFromUtf8Pieces {
public:
    void append(std::string_view utf8);
    // The text, a character the last piece cut short converted as it stands.
    LargeText finish() &&;
    // The same up to its first NUL (all of it when it has none), as a zero-terminated wide text
    // holds it. The NUL is looked for as each part is converted, while the part is in the
    // cache, not in a pass of its own over megabytes.
    LargeText finishBeforeNul() &&;

private:
    void convert(std::string_view utf8);

    Utf8Pieces pieces_;
    LargeText ansi_;
    std::u16string units_;  // one piece's, reused
    std::size_t firstNul_ = std::string_view::npos;
};
std::string utf16ToUtf8(std::u16string_view utf16);

// Every UTF-16 code unit on its own as 1, 2 or 3 bytes; a surrogate, paired or not,
// becomes three bytes of its own.
std::string utf16UnitsToUtf8(std::u16string_view utf16);
// The console's decoder: a lead byte >= 0x80 takes one more byte when its bit 0x20 is
// clear, two when set; followers must be 10xxxxxx; the value is kept to 16 bits. A
// malformed follower or a text ending inside a sequence gives nullopt.
std::optional<std::u16string> consoleUtf8ToUtf16(std::string_view utf8);

// Console ANSI -> UTF-8: decode 1253, then utf16UnitsToUtf8. Empty stays empty.
std::string consoleAnsiToUtf8(std::string_view ansi);
// Console UTF-8 -> ANSI: consoleUtf8ToUtf16, then encode 1253 ('?' for what it lacks).
// nullopt means the console shows the empty text.
std::optional<AnsiString> consoleUtf8ToAnsi(std::string_view utf8);

// ANSI -> proper UTF-8 and back, for bytes that leave the process.
std::string ansiToUtf8(std::string_view ansi);
// ansiToUtf8 written at out, which has room for ansiToUtf8Room(ansi.size()) bytes (it may
// write past the result, never past the room); returns the result's size. For a caller that
// converts block after block into one buffer.
constexpr std::size_t ansiToUtf8Room(std::size_t ansiBytes)
{
    return ansiBytes * 3 + 1;
}
std::size_t ansiToUtf8Into(std::string_view ansi, char* out);
AnsiString utf8ToAnsi(std::string_view utf8);
// Text from a client: UTF-8 when it is valid UTF-8, else Windows-1253 (an ANSI program's
// bytes), as UTF-8. The one place this choice is made.
std::string clientTextToUtf8(std::string_view bytes);

}  // namespace dvk::text
