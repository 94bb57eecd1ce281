/*
 * Settles which bytes the XML parser gets and how the text it returns is decoded. prepareInput
 * comes first and looks only at the leading bytes of the raw packet. decoderFor comes once the
 * declaration has been parsed, and takes the unicodeByMark result of the first step so that a mark
 * beats the declared name. Encodings it has no decoder for go to iconv, which is used just long
 * enough to fill a 256-entry table.
 */
#include "clientdata/packet/PacketEncoding.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <optional>

#include "text/AsciiCase.h"
#include "text/CodePage.h"
#include "text/Error.h"
#include "text/Utf.h"

namespace dvk::clientdata::packet {

namespace {

[[noreturn]] void unsupported(std::string_view encoding, std::string_view why)
{
    throw Error(ErrorKind::Packet, "Invalid data packet: encoding '" + std::string(encoding) +
                                       "' is not supported (" + std::string(why) + ")");
}

// Surrogate pairs stay two units here. With bigEndian false the bytes 3C 00 give hi 0x00 and lo
// 0x3C, so the unit is 0x003C, '<'.
std::u16string utf16Units(std::string_view bytes, bool bigEndian)
{
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        auto hi = static_cast<unsigned char>(bytes[bigEndian ? i : i + 1]);
        auto lo = static_cast<unsigned char>(bytes[bigEndian ? i + 1 : i]);
        units += static_cast<char16_t>((hi << 8) | lo);
    }
    return units;
}

// Each byte of a single-byte encoding as Unicode, through the system's iconv; nullopt when
// iconv does not know the name.
std::optional<std::array<int32_t, 256>> singleByteTable(std::string_view encoding)
{
    // The name comes from the packet: only a plain charset name reaches iconv, never its
    // "//TRANSLIT"-style suffixes or anything path-like.
    if (encoding.size() > 40 ||
        encoding.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                   "0123456789._:-") != std::string_view::npos) {
        return std::nullopt;
    }
    // UTF-32LE gives four bytes per character in a fixed order and writes no byte-order mark,
    // which would upset the length check below.
    iconv_t cd = iconv_open("UTF-32LE", std::string(encoding).c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {  // NOLINT(performance-no-int-to-ptr): iconv's failure value
        return std::nullopt;
    }
    std::array<int32_t, 256> table{};
    bool multiByte = false;
    for (unsigned b = 0; b < 256 && !multiByte; ++b) {
        // Puts the descriptor back in its initial state, so that a byte refused or left incomplete
        // in the last round cannot affect this one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char in = static_cast<char>(b);
        unsigned char out[8] = {};
        char* inPtr = &in;
        size_t inLeft = 1;
        char* outPtr = reinterpret_cast<char*>(out);
        size_t outLeft = sizeof out;
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
            multiByte = errno == EINVAL;  // a lead byte waiting for more
            table[b] = -1;
        } else if (sizeof out - outLeft != 4) {
            // One byte must give exactly one four-byte unit; a table with one entry per byte
            // cannot hold anything else.
            multiByte = true;
        } else {
            table[b] = static_cast<int32_t>(out[0] | (out[1] << 8) | (out[2] << 16) | (out[3] << 24));
        }
    }
    // Closed before either check below can throw, or the descriptor would leak.
    iconv_close(cd);
    if (multiByte) {
        unsupported(encoding, "not a single-byte encoding");
    }
    // The markup is parsed as ASCII before this encoding is applied, so bytes 0 to 0x7F must stand
    // for themselves. An undefined byte (-1) is refused here too, but allowed from 0x80 up.
    for (int b = 0; b < 0x80; ++b) {
        if (table[static_cast<size_t>(b)] != b) {
            unsupported(encoding, "not ASCII-compatible");
        }
    }
    return table;
}

}  // namespace

ParserInput prepareInput(std::string_view bytes)
{
    ParserInput input;
    auto startsWith = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
    if (startsWith("\xEF\xBB\xBF")) {
        input.xml = bytes.substr(3);
        input.skipped = 3;
        input.unicodeByMark = true;
    } else if (startsWith("\xFF\xFE") || startsWith("\xFE\xFF") ||
               startsWith(std::string_view("<\0?\0", 4)) || startsWith(std::string_view("\0<\0?", 4))) {
        // The first byte is enough by now: FE or 00 means big-endian, FF or '<' little-endian.
        // Without a mark nothing is cut off, since '<' is already text.
        bool bigEndian = bytes[0] == '\xFE' || bytes[0] == '\0';
        bool mark = bytes[0] == '\xFF' || bytes[0] == '\xFE';
        input.converted = text::utf16ToUtf8(utf16Units(bytes.substr(mark ? 2 : 0), bigEndian));
        input.xml = input.converted;
        input.unicodeByMark = true;
    } else {
        // A view of the caller's bytes, which must outlive the returned struct.
        input.xml = bytes;
    }
    return input;
}

TextDecoder decoderFor(std::string_view declaredEncoding, bool unicodeByMark)
{
    if (unicodeByMark) {
        return TextDecoder::utf8();  // the mark outranks the declaration
    }
    // No declared encoding means the ANSI code page here, not XML's default of UTF-8.
    if (declaredEncoding.empty()) {
        return TextDecoder::ansi();
    }
    if (text::equalsIgnoringCase(declaredEncoding, "utf-8") ||
        text::equalsIgnoringCase(declaredEncoding, "utf8")) {
        return TextDecoder::utf8();
    }
    // Our own table for the ANSI code page: it also maps the bytes the code page leaves out.
    for (std::string_view name : {"windows-1253", "cp1253", "x-cp1253"}) {
        if (text::equalsIgnoringCase(declaredEncoding, name)) {
            std::array<int32_t, 256> table{};
            for (unsigned b = 0; b < 256; ++b) {
                table[b] = text::ansiCharToUtf16(static_cast<unsigned char>(b));
            }
            return TextDecoder::singleByte(table);
        }
    }
    if (auto table = singleByteTable(declaredEncoding)) {
        return TextDecoder::singleByte(*table);
    }
    // Reached when the table came back empty; an encoding iconv knows but the table cannot hold
    // has already thrown with its own reason.
    unsupported(declaredEncoding, "unknown encoding");
}

}  // namespace dvk::clientdata::packet
