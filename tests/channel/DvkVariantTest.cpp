/*
 * Checks how a raw value of the client library becomes a Variant of our own. The first test goes
 * through the kinds that are accepted and compares kind and contents; the second hands over values
 * whose type, length and pointer do not fit together and expects a Platform error with a fixed
 * text.
 */
#include <gtest/gtest.h>

#include <string>

#include "channel/DvkVariant.h"
#include "support/ErrorText.h"

namespace dvk::channel {
namespace {

using namespace std::string_literals;

TEST(DvkVariant, CopiesEveryKindTheLibraryReturns)
{
    // Both texts carry a NUL in the middle, so a copy that stopped there would lose the end. They
    // must outlive the rows, which only point into them.
    const std::string bytes = "<A/>\0\xC1"s;
    const std::u16string units = u"Λ\0<B/>"s;
    struct Row {
        const char* name;
        DVKVariant raw;
        Variant expected;
    };
    // The length counts characters, not bytes: the wide text has 6 units in 12 bytes. A null
    // pointer is accepted here because the length is 0.
    const Row rows[] = {
        {"empty", {DVK_VT_EMPTY, 0, nullptr}, Variant()},
        {"null", {DVK_VT_NULL, 0, nullptr}, Variant::null()},
        {"8-bit text with an inner NUL",
         {DVK_VT_STR, static_cast<int32_t>(bytes.size()), bytes.data()},
         Variant::ansi(bytes)},
        {"wide text with an inner NUL",
         {DVK_VT_WSTR, static_cast<int32_t>(units.size()), units.data()},
         Variant::wide(units)},
        {"zero-length wide text without data", {DVK_VT_WSTR, 0, nullptr}, Variant::wide(u"")},
        {"zero-length 8-bit text without data", {DVK_VT_STR, 0, nullptr}, Variant::ansi("")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Variant got = variantFromDvk(row.raw);
        // Stops on a wrong kind before a value is read. Empty and null carry no contents, so for
        // them the kind is the whole check.
        ASSERT_EQ(got.kind(), row.expected.kind());
        if (got.kind() == Variant::Kind::AnsiString) {
            EXPECT_EQ(got.ansiValue(), row.expected.ansiValue());
        }
        if (got.kind() == Variant::Kind::WideString) {
            EXPECT_EQ(got.wideValue(), row.expected.wideValue());
        }
    }
}

TEST(DvkVariant, MalformedValuesRaiseInsteadOfReadingWildMemory)
{
    const char data[] = "abc";
    struct Row {
        const char* name;
        DVKVariant raw;
        const char* message;
    };
    // Each row has a single thing wrong: the type 42 comes with a good pointer and length, and the
    // null pointer is refused only because 5 characters are claimed.
    const Row rows[] = {
        {"unknown type", {42, 3, data}, "Invalid variant type conversion"},
        {"negative length", {DVK_VT_STR, -1, data}, "The client library returned a malformed reply value"},
        {"length without data",
         {DVK_VT_WSTR, 5, nullptr},
         "The client library returned a malformed reply value"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(testing::errorText([&] { variantFromDvk(row.raw); }, ErrorKind::Platform), row.message);
    }
}

}  // namespace
}  // namespace dvk::channel
