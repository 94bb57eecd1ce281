/*
 * Feeds small settings texts to SettingsText and checks the keys, values, line numbers and
 * messages that come out. Constructing it from malformed lines does not throw: the mistakes are
 * collected, and rejectUnknown throws them together as one Error. Looking a key up with find also
 * marks it as known, so a test must ask for every key it accepts before it calls rejectUnknown or
 * reads mistakes.
 */
#include "text/SettingsText.h"

#include <gtest/gtest.h>

#include "text/Error.h"

namespace dvk::text {
namespace {

// Looks up every key that was read, so that none counts as unknown and the message returned is
// about malformed lines alone. An empty result means nothing was thrown.
std::string errorOf(std::string_view text)
{
    try {
        SettingsText s(text, "f.conf");
        for (const Setting& setting : s.settings()) s.find(setting.key);
        s.rejectUnknown();
        return "";
    } catch (const Error& e) {
        return e.what();
    }
}

TEST(SettingsText, ReadsKeysValuesAndLines)
{
    SettingsText s(
        "\xEF\xBB\xBF# comment\r\n"
        "; another\n"
        "\n"
        "  server = host:8444  \n"
        "name=\"  kept  \"\n"
        "empty =\n"
        "url = a=b",
        "f.conf");
    ASSERT_EQ(s.settings().size(), 4u);
    const Setting* server = s.find("server");
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->value, "host:8444");
    EXPECT_EQ(server->line, 4);
    EXPECT_EQ(s.find("name")->value, "  kept  ");
    EXPECT_EQ(s.find("empty")->value, "");
    // The line is split at its first '=' only, so a value may hold more of them.
    EXPECT_EQ(s.find("url")->value, "a=b");
    EXPECT_EQ(s.find("absent"), nullptr);
    EXPECT_NO_THROW(s.rejectUnknown());
}

TEST(SettingsText, RefusesMalformedLinesNamingFileAndLine)
{
    struct Row {
        const char* text;
        const char* error;
    };
    const Row rows[] = {
        {"a = 1\nnonsense", "f.conf:2: expected 'key = value'"},
        {"= 1", "f.conf:1: a setting without a key"},
        {"Server = x", "f.conf:1: 'Server' is not a key"},
        {"[main]", "f.conf:1: sections are not used in this file"},
        {"a = \"open", "f.conf:1: a quoted value must end with '\"'"},
        {"a = \"x\"y\"", "f.conf:1: a quote inside a quoted value"},
        {"a = 1\n\na = 2", "f.conf:3: 'a' is set twice (first on line 1)"},
    };
    for (const Row& row : rows) {
        // rfind from position 0 tests for a prefix, so a message may go on after the part given in
        // the row.
        EXPECT_EQ(errorOf(row.text).rfind(row.error, 0), 0u) << row.text << " -> " << errorOf(row.text);
    }
    // Kept out of the table because a const char* would end at the NUL; the length 7 carries it
    // and the 'x' behind it.
    EXPECT_EQ(errorOf(std::string_view("a = 1\0x", 7)), "f.conf:1: a NUL byte in the line");
}

TEST(SettingsText, UnknownKeyIsAnErrorAtItsLine)
{
    SettingsText s("server = x\nsevrer = y\n", "dvk.conf");
    s.find("server");
    try {
        s.rejectUnknown();
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "dvk.conf:2: unknown key 'sevrer'");
    }
}

TEST(SettingsText, EveryMistakeIsKeptInLineOrder)
{
    SettingsText s("a = 1\nnonsense\nb = 2\ntypo = 3\n[x]\na = 4\n", "f.conf");
    s.find("a");
    s.note(*s.find("b"), "b takes a word");
    EXPECT_EQ(
        s.mistakes(),
        (std::vector<std::string>{
            "f.conf:2: expected 'key = value'", "f.conf:3: b takes a word", "f.conf:4: unknown key 'typo'",
            "f.conf:5: sections are not used in this file", "f.conf:6: 'a' is set twice (first on line 1)"}));
    try {
        s.rejectUnknown();
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "f.conf:2: expected 'key = value'\nf.conf:3: b takes a word\nf.conf:4: unknown key "
                  "'typo'\nf.conf:5: sections are not used in this file\nf.conf:6: 'a' is set twice (first "
                  "on line 1)");
    }
    // A duplicate does not replace the first value.
    EXPECT_EQ(s.find("a")->value, "1");
}

// 120,000 keys took 79 s when each key was compared with every earlier one: a file costs its
// length now, and the duplicate at its end is still found.
TEST(SettingsText, ManyKeysAreReadInOnePassAndTheLastDuplicateFound)
{
    constexpr int kKeys = 120'000;
    std::string text;
    for (int i = 0; i < kKeys; ++i) text += "k" + std::to_string(i) + " = v\n";
    text += "k7 = again\n";
    SettingsText s(text, "f.conf");
    EXPECT_EQ(s.settings().size(), static_cast<std::size_t>(kKeys));
    for (int i = 0; i < kKeys; ++i) ASSERT_NE(s.find("k" + std::to_string(i)), nullptr);
    EXPECT_EQ(s.mistakes(), (std::vector<std::string>{"f.conf:120001: 'k7' is set twice (first on line 8)"}));
}

TEST(SettingsText, TypedValues)
{
    SettingsText s("a = YES\nb = off\nc = 42\nd = maybe\ne = 42x\nf = 99", "f.conf");
    EXPECT_TRUE(s.boolean(*s.find("a")));
    EXPECT_FALSE(s.boolean(*s.find("b")));
    EXPECT_EQ(s.number(*s.find("c"), 100), 42u);
    EXPECT_THROW(s.boolean(*s.find("d")), Error);
    EXPECT_THROW(s.number(*s.find("e"), 100), Error);
    try {
        s.number(*s.find("f"), 50);
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "f.conf:6: f: expected a whole number from 0 to 50, not '99'");
    }
}

}  // namespace
}  // namespace dvk::text
