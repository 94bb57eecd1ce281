#include "text/LargeText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace dvk::text {
namespace {

// Appends `count` bytes of a pattern in pieces of `piece`, checking the whole text each time
// it has had to grow.
void appendPattern(LargeText& text, std::string& expected, std::size_t count, std::size_t piece)
{
    for (std::size_t done = 0; done < count; done += piece) {
        const std::size_t n = std::min(piece, count - done);
        char* at = text.room(n);
        for (std::size_t i = 0; i < n; ++i) at[i] = static_cast<char>('a' + (expected.size() + i) % 23);
        text.grew(n);
        expected.append(at, n);
    }
    ASSERT_EQ(text.view(), expected);
}

// Growing from a few bytes past several megabytes keeps every byte, and so does a second text
// that takes over the memory the first one left, small start or large.
TEST(LargeText, GrowsWithoutLosingABytePastEveryBoundary)
{
    struct Row {
        const char* name;
        std::size_t bytes;
        std::size_t piece;
    };
    const Row rows[] = {
        {"empty", 0, 1},
        {"within the first room", 1000, 7},
        {"small to large", (std::size_t{64} << 10) + 1, 4096},
        {"several megabytes in reply pieces", (std::size_t{5} << 20) + 3, std::size_t{256} << 10},
        {"again, in the memory the last one left", (std::size_t{3} << 20) + 5, std::size_t{100} << 10},
        {"larger than what was left", (std::size_t{9} << 20) + 1, std::size_t{1} << 20},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LargeText text;
        std::string expected;
        appendPattern(text, expected, row.bytes, row.piece);
        EXPECT_EQ(text.size(), row.bytes);
        EXPECT_EQ(text.empty(), row.bytes == 0);
    }
}

TEST(LargeText, CopiesMovesAndTruncates)
{
    LargeText text(std::string_view("abc\0def", 7));
    EXPECT_EQ(text.view(), std::string_view("abc\0def", 7));
    text.truncate(text.view().find('\0'));
    EXPECT_EQ(text.view(), "abc");
    text.truncate(99);
    EXPECT_EQ(text.view(), "abc");

    LargeText moved(std::move(text));
    EXPECT_EQ(moved.view(), "abc");
    EXPECT_TRUE(text.empty());  // NOLINT(bugprone-use-after-move): a moved-from text is empty
    LargeText other("xyz");
    other = std::move(moved);
    EXPECT_EQ(other.view(), "abc");
    std::memcpy(other.room(3), "def", 3);
    other.grew(3);
    EXPECT_EQ(other.view(), "abcdef");
}

}  // namespace
}  // namespace dvk::text
