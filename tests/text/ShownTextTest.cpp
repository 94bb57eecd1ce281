// Text quoted in messages: cut by characters, and no control of any kind passed on.
#include <gtest/gtest.h>

#include "text/ShownText.h"

namespace {

// Takes a piece of several bytes, which std::string(count, char) cannot, so `times` counts
// characters even for two-byte Greek.
std::string repeated(std::string_view piece, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(ShownText, CutsByCharactersAndShowsEveryControlAsAQuestionMark)
{
    struct Row {
        const char* name;
        std::string text;
        std::string shown;
    };
    // The dots come on top of the limit: 41 letters give 40 and "...". C2 9B is a two-byte control
    // and gives one '?', while C2 A0 passes unchanged. Some literals are split because a hex
    // escape would take a following '3' or 'b' as another digit.
    const Row rows[] = {
        {"plain", "ABC-1", "ABC-1"},
        {"exactly forty characters", std::string(40, 'x'), std::string(40, 'x')},
        {"cut after forty", std::string(41, 'x'), std::string(40, 'x') + "..."},
        {"Greek counts by characters", repeated("\xCE\xB1", 45), repeated("\xCE\xB1", 40) + "..."},
        {"C0, DEL", "a\x1B[2Jb\x7F", "a?[2Jb?"},
        {"C1 as one character each",
         "a\xC2\x9B"
         "31mb\xC2\x85",
         "a?31mb?"},
        {"a no-break space is no control",
         "a\xC2\xA0"
         "b",
         "a\xC2\xA0"
         "b"},
        {"stray continuation bytes count one each", std::string(1000, '\x80'),
         std::string(40, '\x80') + "..."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(dvk::text::shownText(row.text), row.shown);
    }
    // The second argument replaces the limit of forty.
    EXPECT_EQ(dvk::text::shownText("abcdef", 3), "abc...");
}

}  // namespace
