#pragma once
// Text inside a packet: raw attribute values (as the XML parser leaves them, references
// unresolved) to ANSI text, and ANSI text to escaped attribute values.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace dvk::clientdata::packet {

// A value that is not text in the packet's encoding; the reader adds where it was.
class BadText : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TextDecoder {
public:
    // No encoding declared: the bytes are ANSI, and references 128..255 name ANSI bytes.
    static TextDecoder ansi();
    static TextDecoder utf8();
    // A declared single-byte encoding: each byte's Unicode value, -1 for none.
    static TextDecoder singleByte(const std::array<int32_t, 256>& toUnicode);

    bool isUtf8() const { return mode_ == Mode::Utf8; }

    // Appends the ANSI text of a raw value with its references resolved; characters the
    // code page lacks become '?'. Throws BadText.
    void decode(std::string_view raw, std::string& out) const;
    std::string decode(std::string_view raw) const;
    // The bytes an attribute name for this ANSI text has in the packet.
    std::string encodeName(std::string_view ansi) const;

private:
    enum class Mode { Ansi, Utf8, SingleByte };
    explicit TextDecoder(Mode mode) : mode_(mode) {}
    void decodeSlow(std::string_view raw, std::string& out) const;
    void appendReference(std::string_view raw, size_t& i, std::string& out) const;

    Mode mode_;
    std::array<int16_t, 256> byteToAnsi_{};  // SingleByte: -1 for a byte that is no character
    std::array<int16_t, 256> ansiToByte_{};  // SingleByte: the inverse, -1 where none
};

// The ANSI byte for a Unicode code point; '?' when the code page lacks it.
unsigned char ansiForCodePoint(uint32_t codePoint);

enum class Charset { Ansi, Utf8 };
// Appends ANSI text as an attribute value: the five special characters as entities, TAB CR
// LF and other control bytes as three-digit references (so attribute normalisation cannot
// eat them), other bytes raw (Ansi) or as UTF-8.
void appendEscaped(std::string& out, std::string_view ansi, Charset charset);
// The same for the ANSI text of UTF-8 (characters the code page lacks as '?') without making
// that text first; returns its length in characters. nullopt, with out unchanged, for text
// that is not well-formed UTF-8 of the basic plane: the caller converts that the long way.
std::optional<std::size_t> appendEscapedUtf8(std::string& out, std::string_view utf8, Charset charset);

}  // namespace dvk::clientdata::packet
