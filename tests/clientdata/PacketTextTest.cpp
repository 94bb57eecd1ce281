// Text into and out of attribute values: the UTF-8 road gives what the long way (to ANSI,
// then escaped) gives, counts characters, and refuses what is not UTF-8 of the basic plane.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "clientdata/packet/PacketText.h"
#include "text/Utf.h"

namespace dvk::clientdata::packet {
namespace {

// appendEscapedUtf8 is checked against the slower road and not against fixed output, so the two
// have to agree on each escape and on characters the code page lacks.
TEST(PacketText, EscapedUtf8AsTheLongWay)
{
    // The count is of characters before escaping: the tag text has 18 although its special
    // characters grow when escaped, a line break of CR and LF counts as two, and the three-byte
    // euro sign counts as one.
    struct Row {
        const char* name;
        std::string utf8;
        std::optional<std::size_t> characters;  // nullopt: refused, the long way's turn
    } rows[] = {
        {"empty", "", 0},
        {"ASCII and Greek", "Καλημέρα 12", 11},
        {"the five special characters", "<a href=\"x\">&'</a>", 18},
        {"control characters", "a\tb\r\nc", 6},
        {"the code page's own two-byte characters", "\xC2\xA0\xC2\xA3", 2},
        {"a three-byte character it has", "\xE2\x82\xAC", 1},
        {"a letter the code page lacks", "\xCF\x8F", 1},
        {"a lead at the end", "abc\xCE", std::nullopt},
        {"a lone follower", "a\xB1", std::nullopt},
        {"an overlong form", "\xC0\xAF", std::nullopt},
        {"a surrogate", "\xED\xA0\x80", std::nullopt},
        {"outside the basic plane", "\xF0\x9F\x98\x80", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (const Charset charset : {Charset::Ansi, Charset::Utf8}) {
            // Text already in the output shows that the function appends, and that a refusal takes
            // back what it may have added.
            std::string out = "before";
            const std::optional<std::size_t> characters = appendEscapedUtf8(out, row.utf8, charset);
            EXPECT_EQ(characters, row.characters);
            if (!row.characters) {
                // The caller can then use the long way on the same string without cutting anything
                // off first.
                EXPECT_EQ(out, "before") << "a refusal leaves the output as it was";
                continue;
            }
            std::string longWay = "before";
            appendEscaped(longWay, text::utf8ToAnsi(row.utf8), charset);
            EXPECT_EQ(out, longWay);
        }
    }
}

TEST(PacketText, Utf8DecoderRefusesWhatIsNotUtf8)
{
    const TextDecoder utf8 = TextDecoder::utf8();
    // Decoding turns CE 91 into byte C1, resolves the reference to "&", and turns E2 82 AC into
    // byte 80.
    EXPECT_EQ(utf8.decode("\xCE\x91&amp;\xE2\x82\xAC"), "\xC1&\x80");
    // These four bytes are valid UTF-8, so the decoder gives one "?" for them, whereas
    // appendEscapedUtf8 refuses the same bytes.
    EXPECT_EQ(utf8.decode("\xF0\x9F\x98\x80"), "?") << "a character the code page lacks";
    // In order: a lead without its follower, a follower without a lead, an overlong slash, a
    // surrogate, a code above U+10FFFF, and a byte that UTF-8 never uses.
    for (const char* bad : {"\xCE", "a\xB1", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(bad)));
        EXPECT_THROW(utf8.decode(bad), BadText);
    }
}

}  // namespace
}  // namespace dvk::clientdata::packet
