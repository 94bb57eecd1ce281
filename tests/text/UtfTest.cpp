/*
 * Checks the conversions between UTF-8, UTF-16 and the 1253 code page. The standard ones turn
 * ill-formed input into U+FFFD, or '?' in the code page, and always give a result; the console
 * ones follow a looser decoder that accepts odd forms but gives no result at all for a malformed
 * or unfinished sequence. Tables fix the expected bytes for chosen cases. The tests on blocks and
 * pieces instead compare one route with another, such as a direct conversion with the way through
 * UTF-16, so they depend on the tables to show that the compared route is right.
 */
#include "text/Utf.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace dvk::text {
namespace {

// "Καλημέρα" in 1253 and in UTF-8.
const std::string kGreekAnsi = "\xCA\xE1\xEB\xE7\xEC\xDD\xF1\xE1";
// Sixteen bytes for eight letters. Rho, CF 81, is the only one whose lead byte is not CE, so both
// Greek lead bytes occur.
const std::string kGreekUtf8 = "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1";

TEST(Utf8Validity, AcceptsWellFormedAndRejectsTheRest)
{
    struct Row {
        const char* name;
        std::string bytes;
        bool valid;
    };
    // The rows sit on the edges of the ranges: F4 8F BF BF is U+10FFFF and F4 90 is already beyond
    // it, and ED A0 80 would be U+D800. The last two put a fault, or a good character, right at
    // the end of a run of ASCII; after seven letters the lead is the eighth byte and its follower
    // the ninth.
    const Row rows[] = {
        {"empty", "", true},
        {"ascii with nul", std::string("a\0b", 3), true},
        {"greek", kGreekUtf8, true},
        {"three bytes", "\xE2\x82\xAC", true},
        {"four bytes", "\xF0\x9F\x98\x80", true},
        {"highest scalar", "\xF4\x8F\xBF\xBF", true},
        {"overlong two bytes", "\xC0\x80", false},
        {"overlong two bytes c1", "\xC1\xBF", false},
        {"overlong three bytes", "\xE0\x80\xAF", false},
        {"overlong four bytes", "\xF0\x80\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"lead F5", "\xF5\x80\x80\x80", false},
        {"stray follower", "a\x80", false},
        {"ends inside a sequence", "\xCE", false},
        {"follower missing in the middle", "\xE2\x82x", false},
        {"latin-1 byte", "caf\xE9", false},
        {"stray follower after eight ASCII", "abcdefgh\x80", false},
        {"greek after seven ASCII", "abcdefg\xCE\xB1", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(isValidUtf8(row.bytes), row.valid);
    }
}

// Conversions take blocks of bytes at once: the same text must give the same units, and the
// same count of them, wherever it starts in a block and whatever comes before and after it
// (ASCII, or two-byte Greek).
void expectSameUnitsAtEveryOffset(const std::string& utf8, const std::u16string& utf16)
{
    for (const bool greek : {false, true}) {
        // ASCII padding moves the text one byte at a time, from 0 to 17, and Greek padding two
        // bytes at a time, up to 34.
        for (std::size_t pad = 0; pad <= 17; ++pad) {
            std::string before8, after8;
            std::u16string before16, after16;
            for (std::size_t k = 0; k < pad; ++k) {
                before8 += greek ? "\xCE\xB1" : "a";
                before16 += greek ? u'\u03B1' : u'a';
            }
            // What follows is of the other kind, and 17 characters surround the text in all.
            // Neither 'z' nor CF can continue a sequence, so a text that ends in the middle of one
            // still gives the same replacement when something comes after it.
            for (std::size_t k = 0; k < 17 - pad; ++k) {
                after8 += greek ? "z" : "\xCF\x89";
                after16 += greek ? u'z' : u'\u03C9';
            }
            SCOPED_TRACE(testing::Message() << "pad " << pad << (greek ? " greek" : " ascii"));
            const std::string whole = before8 + utf8 + after8;
            EXPECT_EQ(utf8ToUtf16(whole), before16 + utf16 + after16);
            // The count is in UTF-16 units, so a character outside the basic plane counts as two.
            // Ill-formed text has no count, although utf8ToUtf16 still converts it.
            const std::optional<std::size_t> length = utf16Length(whole);
            if (isValidUtf8(whole))
                EXPECT_EQ(length, before16.size() + utf16.size() + after16.size());
            else
                EXPECT_EQ(length, std::nullopt);
        }
    }
}

TEST(StandardUtf, ConvertsBothWays)
{
    struct Row {
        const char* name;
        std::string utf8;
        std::u16string utf16;
    };
    // In the last row the lead CE is byte 7 and its follower byte 8, counted from 0, so the letter
    // lies across two groups of eight.
    const Row rows[] = {
        {"empty", "", u""},
        {"ascii", "abc", u"abc"},
        {"greek", kGreekUtf8, u"\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1"},
        {"euro", "\xE2\x82\xAC", u"\u20AC"},
        {"outside the basic plane", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"embedded nul", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"greek straddling an eight-byte run", "abcdefg\xCE\xB1xyzuvwst", u"abcdefg\u03B1xyzuvwst"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(utf8ToUtf16(row.utf8), row.utf16);
        EXPECT_EQ(utf16ToUtf8(row.utf16), row.utf8);
        expectSameUnitsAtEveryOffset(row.utf8, row.utf16);
    }
}

TEST(StandardUtf, IllFormedInputBecomesReplacementCharacters)
{
    struct Row {
        const char* name;
        std::string utf8;
        std::u16string utf16;
    };
    // A valid beginning of a sequence is replaced as a whole, so E2 82 before 'z' gives one
    // U+FFFD. C0 can begin nothing, and ED cannot be followed by A0, so there each byte gets its
    // own.
    const Row rows[] = {
        {"stray follower", "a\x80z", u"a\uFFFDz"},
        {"overlong", "\xC0\x80", u"\uFFFD\uFFFD"},
        {"surrogate, one per byte", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"truncated three-byte keeps one replacement", "\xE2\x82z", u"\uFFFDz"},
        {"ends inside a sequence", "ab\xF0\x9F\x98", u"ab\uFFFD"},
        // Runs of eight ASCII bytes are taken at once: faults just past such a run.
        {"follower after eight ASCII", "abcdefgh\x80", u"abcdefgh\uFFFD"},
        {"two-byte lead last after eight ASCII", "abcdefgh\xCE", u"abcdefgh\uFFFD"},
        {"two-byte lead before ASCII", "\xCEz", u"\uFFFDz"},
        {"overlong two-byte lead", "\xC1\x81", u"\uFFFD\uFFFD"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(utf8ToUtf16(row.utf8), row.utf16);
        expectSameUnitsAtEveryOffset(row.utf8, row.utf16);
    }
    // A high surrogate with no low one after it, and below a low one with no high one before it,
    // become EF BF BD. The second literal is split because 'b' is a hex digit.
    EXPECT_EQ(utf16ToUtf8(std::u16string{u'a', char16_t(0xD800)}), "a\xEF\xBF\xBD");
    EXPECT_EQ(utf16ToUtf8(std::u16string{char16_t(0xDC00), u'b'}),
              "\xEF\xBF\xBD"
              "b");
}

TEST(AnsiUtf8, ProperConversionsThroughUtf16)
{
    EXPECT_EQ(ansiToUtf8(kGreekAnsi), kGreekUtf8);
    EXPECT_EQ(utf8ToAnsi(kGreekUtf8), kGreekAnsi);
    // A byte the page leaves undefined still gets a character of its own, so the next line can
    // bring it back.
    EXPECT_EQ(ansiToUtf8("\xAA"), "\xEF\xA3\xB9");  // undefined byte, private use U+F8F9
    EXPECT_EQ(utf8ToAnsi("\xEF\xA3\xB9"), "\xAA");
    // The stray byte becomes U+FFFD on the way, which the page lacks, hence '?'. The character in
    // the next line takes two UTF-16 units but gives one '?', not two.
    EXPECT_EQ(utf8ToAnsi("x\x80y"), "x?y");
    EXPECT_EQ(utf8ToAnsi("\xF0\x9F\x98\x80"), "?");
}

TEST(StandardUtf, IntoCallerMemoryTheSameUnits)
{
    const std::string inputs[] = {
        "",
        "abc",
        kGreekUtf8,
        "\xF0\x9F\x98\x80 and \xE2\x82\xAC",
        "abcdefgh\x80",
        "\xED\xA0\x80",
        "ab\xF0\x9F\x98",
        std::string("a\0b", 3),
        "abcdefg\xCE\xB1xyzuvwst\xC1\x81",
    };
    for (const std::string& utf8 : inputs) {
        SCOPED_TRACE(utf8);
        const std::u16string expected = utf8ToUtf16(utf8);
        // One unit per input byte is always enough: sequences of one to three bytes give one unit,
        // four bytes give two, and a faulty byte gives at most one.
        std::u16string units(utf8.size(), u'#');
        ASSERT_EQ(utf8ToUtf16(utf8, units.data()), expected.size());
        EXPECT_EQ(units.substr(0, expected.size()), expected);
    }
}

// A reply converted as its pieces come: wherever the pieces end, even inside a character or an
// ill-formed sequence, the bytes are those of the whole text converted at once.
TEST(AnsiUtf8, TextInPiecesGivesTheBytesOfTheWholeText)
{
    using namespace std::string_literals;
    // The s suffix keeps the NUL inside the text. The CE at the very end has no follower, which
    // can be known only once finish says that nothing more is coming.
    const std::string whole =
        "<ROW N=\"Σύνδεση \xE2\x82\xAC \xF0\x9F\x98\x80\"/>\0 bad \xE2\x82 \xC3 \xF0\x9F z\xEF\xA3\xB9\xCE"s;
    const std::string expected = utf8ToAnsi(whole);
    // Makes sure the sample does contain characters or faults that end as '?'.
    ASSERT_NE(expected.find('?'), std::string::npos);
    for (std::size_t width = 1; width <= 5; ++width) {
        // The first piece shifts all later cuts. At 0 it is an empty append, and at whole.size()
        // the text comes in one piece. Widths up to 5 go past the longest sequence, four bytes.
        for (std::size_t first = 0; first <= whole.size(); ++first) {
            AnsiFromUtf8Pieces ansi;
            ansi.append(std::string_view(whole).substr(0, first));
            for (std::size_t at = first; at < whole.size(); at += width)
                ansi.append(std::string_view(whole).substr(at, width));
            // finish is called on an rvalue and uses the converter up, so each way of cutting
            // needs a new one.
            ASSERT_EQ(std::move(ansi).finish().view(), expected)
                << "first piece " << first << ", then " << width << " bytes each";
        }
    }
    EXPECT_EQ(AnsiFromUtf8Pieces().finish().view(), "");

    // Hundreds of kilobytes in pieces of reply-like sizes, converted in parts of their own:
    // every kind of character and fault falls on a cut somewhere.
    std::string large;
    while (large.size() < 200000) large += whole + "ab";
    const std::string largeExpected = utf8ToAnsi(large);
    // Sizes just below, at and just above 8192 move the cuts against that size, and the last width
    // hands over everything in one append.
    for (const std::size_t width : {std::size_t{1}, std::size_t{3}, std::size_t{4096}, std::size_t{8191},
                                    std::size_t{8192}, std::size_t{8193}, large.size()}) {
        AnsiFromUtf8Pieces ansi;
        for (std::size_t at = 0; at < large.size(); at += width)
            ansi.append(std::string_view(large).substr(at, width));
        ASSERT_EQ(std::move(ansi).finish().view(), largeExpected) << width << " bytes each";
    }
}

// As a wide text holds it: up to the first NUL, wherever the pieces and parts are cut.
TEST(AnsiUtf8, TextInPiecesEndsBeforeItsFirstNul)
{
    std::string text;
    while (text.size() < 300000) text += "Καλημέρα \xE2\x82\xAC ab ";
    // Position 5 is the second byte of the third letter, so its lead CE is left without a follower
    // and the result is two letters and '?'. Position 0 gives an empty text, and text.size() means
    // no NUL at all.
    for (const std::size_t nul : {std::size_t{0}, std::size_t{5}, std::size_t{65535}, std::size_t{65536},
                                  std::size_t{150001}, text.size() - 1, text.size()}) {
        std::string withNul = text;
        if (nul < withNul.size()) withNul[nul] = '\0';
        std::string wanted = utf8ToAnsi(withNul);
        // Without a NUL find gives npos, the larger of the two, and the text keeps its full
        // length.
        wanted.resize(std::min(wanted.size(), wanted.find('\0')));
        for (const std::size_t width : {std::size_t{7}, std::size_t{8192}, withNul.size()}) {
            AnsiFromUtf8Pieces ansi;
            for (std::size_t at = 0; at < withNul.size(); at += width)
                ansi.append(std::string_view(withNul).substr(at, width));
            const LargeText got = std::move(ansi).finishBeforeNul();
            // Compared with == inside ASSERT_TRUE, so a failure reports the two sizes and not the
            // two long texts.
            ASSERT_TRUE(got.view() == wanted) << "NUL at " << nul << ", pieces of " << width << ": "
                                              << got.size() << " bytes, not " << wanted.size();
        }
    }
}

// Where the processor can, replies go into the code page 64 bytes at a time and into UTF-16
// 32 at a time: any character, fault or cut at any place in a block, among Greek and ASCII,
// gives what the general road gives.
TEST(AnsiUtf8, EveryCharacterAtEveryPlaceInABlockAsThroughUtf16)
{
    using namespace std::string_literals;
    std::vector<std::string> odd;
    // Every character that UTF-8 writes in two bytes, most of which the code page lacks.
    for (char16_t unit = 0x80; unit < 0x800; ++unit) odd.push_back(utf16ToUtf8(std::u16string(1, unit)));
    for (const std::string& other :
         {"\xE2\x82\xAC"s, "\xEF\xA3\xB9"s, "\xF0\x9F\x98\x80"s, "\x80"s, "\xBF\xBF"s, "\xCE"s, "\xCEz"s,
          "\xCF\xCE\xB1"s, "\xC2\xC2\x80"s, "\xC0\xAE"s, "\xE2\x82"s, "\xFF"s, "\0"s, "<&>"s})
        odd.push_back(other);
    // Per character one text of 128-byte stretches, each starting a block: the k-th holds the
    // character at byte k among Greek letters and ASCII.
    auto greekFill = [](std::size_t bytes) {
        // An odd length begins with one 'z', since the letters take two bytes each; the result is
        // exactly `bytes` long.
        std::string fill(bytes % 2, 'z');
        // Letters of both lead bytes in varied order, so that a byte taken from the wrong
        // place mostly still finds a letter, and shows.
        for (std::size_t k = 0; k < bytes / 2; ++k)
            fill += utf16ToUtf8(std::u16string(1, static_cast<char16_t>(0x0391 + (k * 17 + bytes) % 0x3E)));
        return fill;
    };
    for (const std::string& character : odd) {
        std::string text;
        for (std::size_t at = 0; at <= 64; ++at)
            text += greekFill(at) + character + greekFill(128 - at - character.size());
        // at + size + (128 - at - size) is 128, so stretch `at` begins at 128 * at and holds the
        // character at offset `at` of a 64-byte block. At 64 it starts the following block.
        text += "Παπαγεωργίου Τεχνική Ο.Ε. & ΣΙΑ, «Ώρα» 12345";
        // The units of the general road: parts too short for any block, cut between
        // characters.
        std::u16string units;
        for (std::string_view rest = text; !rest.empty();) {
            std::string_view part = rest.substr(0, 32);
            // The last part is taken whole, so a sequence left open at the end of the text is
            // still replaced. Any other part must end between characters, or its two halves would
            // be converted as faults.
            if (part.size() < rest.size()) part = part.substr(0, completeUtf8Prefix(part));
            units += utf8ToUtf16(part);
            rest.remove_prefix(part.size());
        }
        const std::string hex = testing::PrintToString(character);
        ASSERT_EQ(utf8ToUtf16(text), units) << hex;
        // Built from units just shown to equal the direct conversion, so a failure below lies in
        // the road to the code page and not in the one to UTF-16.
        const AnsiString expected = utf16ToAnsi(units);
        AnsiFromUtf8Pieces pieces;
        pieces.append(text);
        ASSERT_EQ(utf8ToAnsi(text), expected) << hex;
        ASSERT_EQ(std::move(pieces).finish().view(), expected) << hex;
    }
}

// Any byte at any place among Greek letters and ASCII gives what the way through UTF-16
// gives, and the conversion into caller memory stays inside the room it asks for.
TEST(AnsiUtf8, EveryByteAtEveryPlaceInABlockAsThroughUtf16)
{
    // One byte per character here: a space at index 3 and every seventh after it, otherwise a byte
    // from C1 to FE. The seed makes the text before the tested byte differ from the text after it.
    auto greekFill = [](std::size_t bytes, std::size_t seed) {
        std::string fill;
        // Letters, accented ones and spaces in varied order, so a byte from the wrong place shows.
        for (std::size_t k = 0; k < bytes; ++k)
            fill += k % 7 == 3 ? ' ' : static_cast<char>(0xC1 + (k * 13 + seed) % 0x3E);
        return fill;
    };
    for (int b = 0; b < 256; ++b) {
        std::string text;
        // at + 1 + (63 - at) is 64, so each stretch fills 64 bytes and the tested byte moves from
        // offset 0 to 32.
        for (std::size_t at = 0; at <= 32; ++at)
            text += greekFill(at, at) + static_cast<char>(b) + greekFill(63 - at, at + 1);
        text += "Παπαγεωργίου";
        const std::string expected = utf16ToUtf8(ansiToUtf16(text));
        ASSERT_EQ(ansiToUtf8(text), expected) << b;
        const std::size_t room = ansiToUtf8Room(text.size());
        // The 16 marks behind the room show any write past it. Inside the room the conversion may
        // write beyond its result, so only the first expected.size() bytes are compared.
        std::string out(room + 16, '#');
        ASSERT_EQ(ansiToUtf8Into(text, out.data()), expected.size()) << b;
        EXPECT_EQ(out.substr(0, expected.size()), expected) << b;
        EXPECT_EQ(out.substr(room), std::string(16, '#')) << "wrote past its room, byte " << b;
    }
}

TEST(AnsiUtf8, EveryByteAsThroughUtf16)
{
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    // The single byte E1 checks a text far too short for a block.
    for (const std::string& ansi :
         {all, std::string("eight ascii then \xC1 and more ASCII"), std::string("\xE1", 1)})
        EXPECT_EQ(ansiToUtf8(ansi), utf16ToUtf8(ansiToUtf16(ansi)));
}

TEST(ConsoleConversion, AnsiToUtf8)
{
    struct Row {
        const char* name;
        std::string ansi;
        std::string utf8;
    };
    // 80 is the euro sign, U+20AC, and takes three bytes. 81 is undefined in the page and becomes
    // U+0081, which is below 0x800 and takes two.
    const Row rows[] = {
        {"empty stays empty", "", ""},
        {"pure ascii unchanged", "<a b=\"1\"/>\r\n", "<a b=\"1\"/>\r\n"},
        {"greek as two-byte sequences", kGreekAnsi, kGreekUtf8},
        {"euro as three bytes", "\x80", "\xE2\x82\xAC"},
        {"undefined byte below 0x800", "\x81", "\xC2\x81"},
        {"nul kept", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(consoleAnsiToUtf8(row.ansi), row.utf8);
    }
}

TEST(ConsoleConversion, EachUtf16UnitIsEncodedOnItsOwn)
{
    EXPECT_EQ(utf16UnitsToUtf8(std::u16string{char16_t(0xD800)}), "\xED\xA0\x80");
    // The pair D83D DE00 is not joined: each half gets three bytes, ED A0 BD and ED B8 80, where
    // the standard conversion writes one sequence of four.
    EXPECT_EQ(utf16UnitsToUtf8(u"\U0001F600"), "\xED\xA0\xBD\xED\xB8\x80");
    // The last unit that fits two bytes and the first that needs three.
    EXPECT_EQ(utf16UnitsToUtf8(u"\u07FF\u0800"), "\xDF\xBF\xE0\xA0\x80");
}

TEST(ConsoleConversion, Utf8ToUtf16DecoderQuirks)
{
    struct Row {
        const char* name;
        std::string utf8;
        std::optional<std::u16string> utf16;
    };
    // Any byte from 80 up is taken as a lead, and its bit 0x20 alone decides between one follower
    // and two. C1 81 gives 1 * 64 + 1, 'A'. F0 9F 98 is read as three bytes, 0x1F * 64 + 0x18,
    // which is U+07D8; the 80 after it then starts a new sequence, complete with another 80 and
    // unfinished without. An empty text gives an empty result, which is not the same as none.
    const Row rows[] = {
        {"empty", "", u""},
        {"greek", kGreekUtf8, u"\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1"},
        {"overlong accepted", "\xC1\x81", u"A"},
        {"follower as lead takes one follower", "\x80\x80", std::u16string(1, u'\0')},
        {"lead with bit 0x20 takes two followers", "\xA8\x80\x80", u"\u8000"},
        {"value kept to 16 bits", "\xF1\x80\x80", u"\u1000"},
        {"surrogate value passes through", "\xED\xA0\x80", std::u16string{char16_t(0xD800)}},
        {"four-byte form read as three then one", "\xF0\x9F\x98\x80\x80", std::u16string(u"\u07D8\0", 2)},
        {"malformed follower empties the result",
         "ab\xCE"
         "A",
         std::nullopt},
        {"malformed second follower", "\xE2\x82z", std::nullopt},
        {"text ends inside a sequence", "ab\xCE", std::nullopt},
        {"text ends after one of two followers", "\xE2\x82", std::nullopt},
        {"four-byte form leaves a sequence open", "\xF0\x9F\x98\x80", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(consoleUtf8ToUtf16(row.utf8), row.utf16);
    }
}

TEST(ConsoleConversion, Utf8ToAnsi)
{
    struct Row {
        const char* name;
        std::string utf8;
        std::optional<std::string> ansi;
    };
    // CA asks for one follower and E1 is not one, so Greek already in the code page is refused as
    // a whole. A character the page lacks costs only a '?'.
    const Row rows[] = {
        {"empty", "", ""},
        {"pure ascii unchanged", "<r>ok</r>", "<r>ok</r>"},
        {"greek restored", kGreekUtf8, kGreekAnsi},
        {"character the page lacks", "caf\xC3\xA9", "caf?"},
        {"lone surrogate becomes one question mark", "\xED\xA0\x80", "?"},
        {"greek ansi is not this utf-8", kGreekAnsi, std::nullopt},
        {"ends inside a sequence", "x\xE2\x82", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(consoleUtf8ToAnsi(row.utf8), row.ansi);
    }
}

TEST(ConsoleConversion, EveryByteSurvivesTheRoundTrip)
{
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    // Holds for NUL and the undefined bytes too, as each byte gets a character that leads back to
    // it. A refused conversion would compare unequal and fail here.
    EXPECT_EQ(consoleUtf8ToAnsi(consoleAnsiToUtf8(all)), all);
}

TEST(ConsoleConversion, EachClickConvertsOnceMore)
{
    // The second call reads UTF-8 bytes as code page letters: the first byte, CE, is Xi there and
    // becomes CE 9E. Nothing is lost, so each call the other way takes off exactly one layer,
    // first to the UTF-8 text and then to the code page bytes.
    const std::string twice = consoleAnsiToUtf8(consoleAnsiToUtf8(kGreekAnsi));
    EXPECT_NE(twice, kGreekUtf8);
    const auto once = consoleUtf8ToAnsi(twice);
    ASSERT_TRUE(once.has_value());
    EXPECT_EQ(*once, kGreekUtf8);
    EXPECT_EQ(consoleUtf8ToAnsi(*once), kGreekAnsi);
}

}  // namespace
}  // namespace dvk::text
