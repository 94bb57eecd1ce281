#include "dvk/ReplyAllocator.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::u16string textOf(const DVKVariant& value)
{
    return std::u16string(static_cast<const char16_t*>(value.data), static_cast<std::size_t>(value.length));
}

TEST(ReplyAllocator, WideReplyKeepsEveryUnitIncludingInnerNulsAndEndsWithNul)
{
    struct Row {
        const char* name;
        std::u16string text;
    };
    const Row rows[] = {
        {"empty text still has a NUL to point at", u""},
        {"Greek text", u"Σύνδεση"},
        {"a NUL inside", std::u16string(u"a\0b", 3)},
        {"a surrogate pair", u"x\U0001F600y"},
    };
    dvk::ReplyAllocator replies;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DVKVariant value = replies.wide(row.text);
        EXPECT_EQ(value.type, DVK_VT_WSTR);
        ASSERT_NE(value.data, nullptr);
        EXPECT_EQ(textOf(value), row.text);
        EXPECT_EQ(static_cast<const char16_t*>(value.data)[row.text.size()], u'\0');
        replies.release(&value);
    }
}

// A reply converted as its pieces come: wherever the pieces end, even inside a character or an
// ill-formed sequence, the units are those of the whole text converted at once.
TEST(ReplyAllocator, TextInPiecesGivesTheUnitsOfTheWholeText)
{
    const std::string whole =
        "<ROW N=\"Σύνδεση \xE2\x82\xAC \xF0\x9F\x98\x80\"/> bad \xE2\x82 \xC3 \xF0\x9F z\xCE";
    dvk::ReplyAllocator replies;
    DVKVariant once = replies.wideFromUtf8(whole);
    const std::u16string expected = textOf(once);
    replies.release(&once);
    for (std::size_t width = 1; width <= 5; ++width) {
        for (std::size_t first = 0; first <= whole.size(); ++first) {
            dvk::WideText text;
            text.append(std::string_view(whole).substr(0, first));
            for (std::size_t at = first; at < whole.size(); at += width)
                text.append(std::string_view(whole).substr(at, width));
            DVKVariant value = replies.wideFrom(std::move(text));
            ASSERT_EQ(textOf(value), expected)
                << "first piece " << first << ", then " << width << " bytes each";
            EXPECT_EQ(static_cast<const char16_t*>(value.data)[value.length], u'\0');
            replies.release(&value);
        }
    }
}

TEST(ReplyAllocator, ReleaseZeroesTheValueAndIgnoresWhatItDoesNotOwn)
{
    dvk::ReplyAllocator replies;
    DVKVariant value = replies.wide(u"reply");
    const DVKVariant staleCopy = value;
    replies.release(&value);
    EXPECT_EQ(value.type, DVK_VT_EMPTY);
    EXPECT_EQ(value.length, 0);
    EXPECT_EQ(value.data, nullptr);

    struct Row {
        const char* name;
        DVKVariant value;
    };
    static const char16_t callersOwn[] = u"mine";
    const Row rows[] = {
        {"already released and zeroed", value},
        {"a stale copy of a released value", staleCopy},
        {"the caller's own text", DVKVariant{DVK_VT_WSTR, 4, callersOwn}},
        {"the static out-of-memory reply", dvk::ReplyAllocator::outOfMemory()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DVKVariant copy = row.value;
        replies.release(&copy);  // under the address sanitizer a wrong free fails here
        EXPECT_EQ(copy.data, nullptr);
    }
    replies.release(nullptr);
    EXPECT_EQ(callersOwn[0], u'm');
}

TEST(ReplyAllocator, OutOfMemoryReplyIsAnErrorTextNotAnXmlReply)
{
    const DVKVariant value = dvk::ReplyAllocator::outOfMemory();
    EXPECT_EQ(value.type, DVK_VT_WSTR);
    ASSERT_GT(value.length, 0);
    EXPECT_NE(textOf(value).front(), u'<');
    EXPECT_EQ(static_cast<const char16_t*>(value.data)[value.length], u'\0');
}

}  // namespace
