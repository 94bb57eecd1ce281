/*
 * Checks the conversion between the one-byte Greek ANSI page and UTF-16 in both directions, for
 * single characters and whole texts. The single-character functions come first: the 256 bytes must
 * map to distinct units and back, and a table fixes particular pairs. The text functions are then
 * held to the same answers, with a question mark for what the page lacks. The last test uses the
 * single-character result as the reference for long texts, so it relies on the earlier ones
 * holding.
 */
#include "text/CodePage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

namespace dvk::text {
namespace {

TEST(CodePage, EveryByteDecodesToADistinctUnitAndEncodesBack)
{
    std::set<char16_t> seen;
    // The counter is an int because an unsigned char wraps from 255 to 0 and would never end the
    // loop.
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        // insert reports false in second when the unit was seen before. Two bytes sharing a unit
        // could not both encode back, so distinct units are what makes the round trip possible.
        const auto byte = static_cast<unsigned char>(b);
        const char16_t unit = ansiCharToUtf16(byte);
        EXPECT_TRUE(seen.insert(unit).second) << "two bytes share U+" << std::hex << int(unit);
        const auto back = utf16CharToAnsi(unit);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, byte);
    }
}

TEST(CodePage, WholeTextRoundTripKeepsEveryByte)
{
    // The text starts with byte 0, so both conversions must go by the string's length and not stop
    // at a NUL.
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    EXPECT_EQ(utf16ToAnsi(ansiToUtf16(all)), all);
}

TEST(CodePage, KnownMappings)
{
    struct Row {
        const char* name;
        unsigned char byte;
        char16_t unit;
    };
    // Bytes without a character still get a unit of their own, so no byte is lost on the way
    // through UTF-16.
    const Row rows[] = {
        {"ascii letter", 0x41, u'A'},
        {"nul", 0x00, 0x0000},
        {"euro", 0x80, 0x20AC},
        {"alpha with tonos", 0xA2, 0x0386},
        {"capital alpha", 0xC1, 0x0391},
        {"capital omega", 0xD9, 0x03A9},
        {"small alpha", 0xE1, 0x03B1},
        {"final sigma", 0xF2, 0x03C2},
        {"small omega with tonos", 0xFE, 0x03CE},
        {"horizontal bar", 0xAF, 0x2015},
        {"undefined 0x81 keeps its value", 0x81, 0x0081},
        {"undefined 0x8C keeps its value", 0x8C, 0x008C},
        {"undefined 0x90 keeps its value", 0x90, 0x0090},
        {"undefined 0x9F keeps its value", 0x9F, 0x009F},
        {"undefined 0xAA goes to private use", 0xAA, 0xF8F9},
        {"undefined 0xD2 goes to private use", 0xD2, 0xF8FA},
        {"undefined 0xFF goes to private use", 0xFF, 0xF8FB},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ansiCharToUtf16(row.byte), row.unit);
    }
}

TEST(CodePage, CharactersThePageLacksBecomeQuestionMarks)
{
    struct Row {
        const char* name;
        std::u16string wide;
        std::string ansi;
    };
    // Texts holding a NUL are built from lists, since a plain literal would be cut there. U+0080
    // fails because byte 0x80 is the euro.
    const Row rows[] = {
        {"latin e acute", u"caf\u00E9", "caf?"},
        {"c1 control whose byte is defined", u"\u0080", "?"},
        {"cyrillic", u"\u0416x", "?x"},
        {"surrogate pair is one character", u"a\U0001F600b", "a?b"},
        {"lone high surrogate", std::u16string{u'a', char16_t(0xD800), u'b'}, "a?b"},
        {"lone low surrogate", std::u16string{char16_t(0xDC00)}, "?"},
        {"greek survives", u"\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1",
         "\xCA\xE1\xEB\xE7\xEC\xDD\xF1\xE1"},
        {"empty", u"", ""},
        {"NUL is a character of the page, not a missing one", std::u16string{u'a', 0, u'b'},
         std::string{'a', 0, 'b'}},
        {"high surrogate last", std::u16string{u'a', char16_t(0xD800)}, "a?"},
        {"high surrogate then NUL is no pair", std::u16string{char16_t(0xD800), 0}, std::string{'?', 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(utf16ToAnsi(row.wide), row.ansi);
    }
}

// Units are taken sixteen at a time while they are ASCII or common Greek letters: every unit,
// at every place in such a block, among Greek letters, converts as it does on its own.
TEST(CodePage, EveryUnitConvertsAlikeInsideALongText)
{
    // Forty letters make two blocks of sixteen and a tail of eight.
    const std::u16string around(40, u'\u03B1');  // alpha, taken sixteen at a time
    for (std::uint32_t unit = 0; unit <= 0xFFFF; ++unit) {
        const auto u = static_cast<char16_t>(unit);
        if (u >= 0xD800 && u <= 0xDFFF) continue;  // surrogates: the table above
        // Each unit is tried at one place from 0 to 16, which covers the first block and the start
        // of the second. U+0391 is 913, and 913 % 17 puts it at 12.
        const std::size_t at = unit % 17;
        std::u16string wide = around;
        wide[at] = u;
        std::string expected = utf16ToAnsi(around);
        // One unit gives one byte here, so the same index is right in both strings.
        expected[at] = static_cast<char>(utf16CharToAnsi(u).value_or('?'));
        if (utf16ToAnsi(wide) != expected) {
            ADD_FAILURE() << "U+" << std::hex << unit << " at " << std::dec << at;
            return;
        }
    }
}

}  // namespace
}  // namespace dvk::text
