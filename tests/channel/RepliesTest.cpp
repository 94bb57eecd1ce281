/*
 * These tests pin down how a reply that arrives as a variant becomes text, how error replies are
 * told from XML, and how a company id or a session key is read out of the XML. The conversion
 * tests take the strict, lenient and wide functions over the same inputs, so their differences
 * stand side by side in one table. The later tests start from plain strings and cover what the
 * text means, where a reply that is neither empty nor begins with '<' is itself the error message.
 * Most cases are table rows whose name goes into a scoped trace, so a failure tells which row it
 * came from.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "channel/Replies.h"
#include "support/ErrorText.h"

namespace dvk::channel {
namespace {

using namespace std::string_literals;

// nullopt: the conversion raises "Invalid variant type conversion".
using Expected = std::optional<std::string>;

// Runs one conversion and checks either its result or its error. When a text is expected, convert
// runs unguarded, so an unexpected exception fails the test by itself.
void expectConversion(const std::function<std::string()>& convert, const Expected& expected)
{
    if (expected) {
        EXPECT_EQ(convert(), *expected);
        return;
    }
    EXPECT_EQ(testing::errorText(convert, ErrorKind::Platform), "Invalid variant type conversion");
}

// The three functions differ in two places only. A null value is an error for strict and wide but
// empty text for lenient, and a NUL character ends the text for wide but not for the others.
TEST(ReplyText, StrictLenientAndWideConversions)
{
    struct Row {
        const char* name;
        Variant reply;
        Expected strict;
        Expected lenient;
        Expected wide;
    };
    // Texts holding a NUL need the s suffix, because a plain literal would be cut at the NUL
    // before the test began. "<A/>\0tail"s has 9 characters: strict and lenient return all 9, wide
    // returns the first 4. In the Greek row one wide character becomes one byte, for example Λ
    // (U+039B) becomes CB.
    const Row rows[] = {
        {"empty value", Variant(), "", "", ""},
        {"null value", Variant::null(), std::nullopt, "", std::nullopt},
        {"plain ASCII reply, wide", Variant::wide(u"<OK/>"), "<OK/>", "<OK/>", "<OK/>"},
        {"Greek wide text becomes 1253 bytes", Variant::wide(u"Λάθος κωδικός"),
         "\xCB\xDC\xE8\xEF\xF2 \xEA\xF9\xE4\xE9\xEA\xFC\xF2",
         "\xCB\xDC\xE8\xEF\xF2 \xEA\xF9\xE4\xE9\xEA\xFC\xF2",
         "\xCB\xDC\xE8\xEF\xF2 \xEA\xF9\xE4\xE9\xEA\xFC\xF2"},
        {"characters 1253 lacks become '?'", Variant::wide(u"a\u0416\u4E2Db"), "a??b", "a??b", "a??b"},
        {"wide NUL: strict keeps the whole stored length, wide cuts", Variant::wide(u"<A/>\0tail"s),
         "<A/>\0tail"s, "<A/>\0tail"s, "<A/>"},
        {"wide text starting with NUL", Variant::wide(u"\0x"s), "\0x"s, "\0x"s, ""},
        {"empty wide text", Variant::wide(u""), "", "", ""},
        {"8-bit text is taken unchanged", Variant::ansi("\xC1\x81\xFF"), "\xC1\x81\xFF", "\xC1\x81\xFF",
         "\xC1\x81\xFF"},
        {"8-bit NUL: wide cuts there too", Variant::ansi("ab\0cd"s), "ab\0cd"s, "ab\0cd"s, "ab"},
        {"integer in decimal", Variant::integer(-1234567890123), "-1234567890123", "-1234567890123",
         "-1234567890123"},
        {"double in general format", Variant::real(1.5), "1.5", "1.5", "1.5"},
        {"boolean true", Variant::boolean(true), "True", "True", "True"},
        {"boolean false", Variant::boolean(false), "False", "False", "False"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        {
            // Each call sits in its own block because a scoped trace lasts until its block ends.
            // Without the braces a lenient failure would also carry the label "strict".
            SCOPED_TRACE("strict");
            expectConversion([&] { return replyToText(row.reply); }, row.strict);
        }
        {
            SCOPED_TRACE("lenient");
            expectConversion([&] { return replyToTextLenient(row.reply); }, row.lenient);
        }
        {
            SCOPED_TRACE("wide");
            expectConversion([&] { return replyToWideText(row.reply); }, row.wide);
        }
    }
}

// The separator in the passed settings reaches all three functions: 2.25 comes out as "2,25"
// rather than with a point.
TEST(ReplyText, DoubleUsesTheGivenDecimalSeparator)
{
    text::FormatSettings comma;
    comma.decimalSeparator = ',';
    const Variant reply = Variant::real(2.25);
    EXPECT_EQ(replyToText(reply, comma), "2,25");
    EXPECT_EQ(replyToTextLenient(reply, comma), "2,25");
    EXPECT_EQ(replyToWideText(reply, comma), "2,25");
}

// Only the first character decides. An empty reply or one that starts with '<' passes, even if it
// is no complete XML. Anything else raises an error whose message is the reply itself, line breaks
// included.
TEST(CheckReply, PassesXmlAndEmptyRaisesAnythingElseWordForWord)
{
    struct Row {
        const char* name;
        std::string reply;
        bool raises;
    };
    // The blank and the byte order mark rows show that nothing is trimmed before the first
    // character is looked at: EF BB BF comes before '<', so the reply counts as an error text.
    const Row rows[] = {
        {"empty reply passes", "", false},
        {"XML document passes", "<REPLY/>", false},
        {"a lone less-than sign passes", "<", false},
        {"error text raises", "Λάθος κωδικός πρόσβασης", true},
        {"leading blank before XML raises", " <REPLY/>", true},
        {"byte order mark before XML raises", "\xEF\xBB\xBF<REPLY/>", true},
        {"text with line breaks raises unchanged", "Login failed\r\nuser: demo", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (!row.raises) {
            EXPECT_NO_THROW(checkReply(row.reply));
            continue;
        }
        EXPECT_EQ(testing::errorText([&] { checkReply(row.reply); }, ErrorKind::Reply), row.reply);
    }
}

// CURRENTCOMPANYID has 16 characters and two more are skipped whatever they are, which makes 18.
// In <R CURRENTCOMPANYID="12" the key starts at index 3, so the digits are read from index 21. If
// no digit stands exactly there, the id is 0.
TEST(ExtractCompanyId, ReadsTheDigitsEighteenCharactersAfterTheKey)
{
    struct Row {
        const char* name;
        std::string reply;
        int32_t id;
    };
    // An extra blank moves the quote to the place of the first digit, so those rows give 0. In
    // <CURRENTCOMPANYID>55 the two skipped characters are '>' and the first 5, which leaves 5. The
    // long run of zeros shows that the value decides the range, not the number of digits.
    const Row rows[] = {
        {"key, equals, quote, digits", R"(<R CURRENTCOMPANYID="12" NAME="x"/>)", 12},
        {"key in lower case", R"(<r currentcompanyid="12"/>)", 12},
        {"key in mixed case", R"(<r CurrentCompanyId="7"/>)", 7},
        {"any two characters are skipped", "<r CURRENTCOMPANYID:'345'/>", 345},
        {"single quotes", "<r CURRENTCOMPANYID='9'/>", 9},
        {"a letter before the digits", R"(<R CURRENTCOMPANYID="x12"/>)", 0},
        {"space before the equals sign", R"(<R CURRENTCOMPANYID ="12"/>)", 0},
        {"space after the equals sign", R"(<R CURRENTCOMPANYID= "12"/>)", 0},
        {"key at the very end", "<R>CURRENTCOMPANYID", 0},
        {"key and two characters at the end", "<R>CURRENTCOMPANYID=\"", 0},
        {"digits running to the end of the reply", "<R>CURRENTCOMPANYID=\"42", 42},
        {"no key", "<R COMPANYID=\"5\"/>", 0},
        {"empty reply", "", 0},
        {"the first occurrence counts", R"(<R CURRENTCOMPANYID="3"><X currentcompanyid="4"/></R>)", 3},
        {"element text: its first digit is one of the two skipped", "<CURRENTCOMPANYID>55</CURRENTCOMPANYID>",
         5},
        {"Greek text before the key keeps positions",
         "<R \xCF\xCD\xCF\xCC\xC1=\"\xE1\xE2\" CURRENTCOMPANYID=\"8\"/>", 8},
        {"leading zeros", R"(<R CURRENTCOMPANYID="0000000000000000021"/>)", 21},
        {"largest 32-bit value", R"(<R CURRENTCOMPANYID="2147483647"/>)", 2147483647},
        {"minus sign is not a digit", R"(<R CURRENTCOMPANYID="-5"/>)", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(extractCompanyId(row.reply), row.id);
    }
}

// A missing id gives 0, but an error text or an id beyond 32 bits must raise. 4294967308 is 2^32 +
// 12, so plain 32-bit arithmetic would quietly give company 12. Forty nines overflow 64 bits as
// well, so widening the sum alone would not be enough.
TEST(ExtractCompanyId, RaisesRatherThanLoggingInToAWrongCompany)
{
    struct Row {
        const char* name;
        std::string reply;
        std::string message;
    };
    const std::string outOfRange = "The company id in the login reply is out of range";
    const Row rows[] = {
        {"error reply raises its own text", "Λάθος όνομα χρήστη ή κωδικός", "Λάθος όνομα χρήστη ή κωδικός"},
        {"one past the largest 32-bit value", R"(<R CURRENTCOMPANYID="2147483648"/>)", outOfRange},
        {"a run that would wrap to a small id", R"(<R CURRENTCOMPANYID="4294967308"/>)", outOfRange},
        {"a very long run", "<R CURRENTCOMPANYID=\"" + std::string(40, '9') + "\"/>", outOfRange},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(testing::errorText([&] { extractCompanyId(row.reply); }, ErrorKind::Reply), row.message);
    }
}

TEST(SessionReply, TheKeyAndEndComeFromTheSessionElementOnly)
{
    const std::string begun =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VLQREPLY ACTION=\"VQ_SESSION\"><SESSION "
        "CURRENTCOMPANYID=\"1\" USER=\"demo\" KEY=\"vlqs_abc\" EXPIRES=\"2026-12-18T21:20:00Z\"/></VLQREPLY>";
    const auto read = readSessionReply(begun);
    // The lines below dereference the optional, so the test has to stop here if it is empty.
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->key, "vlqs_abc");
    EXPECT_EQ(read->expires, "2026-12-18T21:20:00Z");
    // These all give an empty optional, not an exception: an error text, a reply without a session
    // element, an empty key, an element that is not closed, a different root element and an empty
    // reply.
    for (const char* none : {"Invalid user name or password", "<VLQREPLY ACTION=\"VQ_GENPARAMS\"/>",
                             "<VLQREPLY><SESSION KEY=\"\"/></VLQREPLY>", "<VLQREPLY><SESSION KEY=\"x\"",
                             "<OTHER><SESSION KEY=\"vlqs_abc\"/></OTHER>", ""})
        EXPECT_FALSE(readSessionReply(none).has_value()) << none;
}

}  // namespace
}  // namespace dvk::channel
