// The client's readers of reply texts and its text conversions, on any bytes: the XML test,
// the company id, the reply value conversions, and the round trips the console relies on.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Check.h"
#include "channel/DvkVariant.h"
#include "channel/Replies.h"
#include "text/CodePage.h"
#include "text/Error.h"
#include "text/Utf.h"

namespace {

using dvk::fuzz::check;

void checkReaders(std::string_view reply)
{
    const bool error = !reply.empty() && reply.front() != '<';
    try {
        dvk::channel::checkReply(reply);
        check(!error, "checkReply lets an error text through");
    } catch (const dvk::Error& e) {
        // what() is a C string: an error text shows up to its first NUL.
        check(error && e.kind() == dvk::ErrorKind::Reply && e.what() == reply.substr(0, reply.find('\0')),
              "checkReply raises exactly the reply text, and only for an error text", reply);
    }
    try {
        check(dvk::channel::extractCompanyId(reply) >= 0, "a company id read from digits is not negative");
    } catch (const dvk::Error& e) {
        check(e.kind() == dvk::ErrorKind::Reply, "the company id fails as a reply error");
    }
}

// Bytes as the UTF-16 units a library reply may hold, any of them, NULs and lone surrogates too.
std::u16string unitsOf(std::string_view bytes)
{
    std::u16string units(bytes.size() / 2, u'\0');
    std::memcpy(units.data(), bytes.data(), units.size() * 2);
    return units;
}

void checkValues(std::string_view bytes)
{
    using dvk::Variant;
    const auto ansi = Variant::ansi(std::string(bytes));
    check(dvk::channel::replyToText(ansi) == bytes, "an 8-bit reply is taken unchanged");
    check(dvk::channel::replyToTextLenient(ansi) == bytes, "an 8-bit reply is taken unchanged (lenient)");
    (void)dvk::channel::replyToWideText(ansi);

    const std::u16string units = unitsOf(bytes);
    const auto wide = Variant::wide(units);
    check(dvk::channel::replyToText(wide).size() <= units.size(),
          "a wide reply gives at most a byte per unit");
    check(dvk::channel::replyToWideText(wide).find('\0') == std::string::npos,
          "the wide conversion cuts at NUL");

    // The library's C value, as the library hands it over: NUL-terminated after its length.
    std::vector<char16_t> buffer(units.begin(), units.end());
    buffer.push_back(u'\0');
    for (int32_t type : {DVK_VT_STR, DVK_VT_WSTR}) {
        DVKVariant value{};
        value.type = type;
        value.length = static_cast<int32_t>(type == DVK_VT_STR ? bytes.size() : units.size());
        std::string text(bytes);
        value.data = type == DVK_VT_STR ? static_cast<const void*>(text.c_str()) : buffer.data();
        const Variant copied = dvk::channel::variantFromDvk(value);
        check(type == DVK_VT_STR ? copied.ansiValue() == bytes : copied.wideValue() == units,
              "a library value is copied whole");
    }
}

void checkConversions(std::string_view bytes)
{
    namespace text = dvk::text;
    check(text::utf16ToAnsi(text::ansiToUtf16(bytes)) == bytes, "ANSI -> UTF-16 -> ANSI keeps every byte");

    const std::string console = text::consoleAnsiToUtf8(bytes);
    const auto back = text::consoleUtf8ToAnsi(console);
    check(back && *back == bytes, "the console's ANSI -> UTF-8 -> ANSI keeps every byte");

    const std::string utf8 = text::ansiToUtf8(bytes);
    check(text::isValidUtf8(utf8), "ANSI -> UTF-8 is valid UTF-8");
    check(text::utf8ToAnsi(utf8) == bytes, "ANSI -> UTF-8 -> ANSI keeps every byte");

    // The same bytes read as UTF-8, which they mostly are not.
    (void)text::consoleUtf8ToAnsi(bytes);
    (void)text::utf8ToAnsi(bytes);
    const std::u16string wide = text::utf8ToUtf16(bytes);
    if (text::isValidUtf8(bytes))
        check(text::utf16ToUtf8(wide) == bytes, "valid UTF-8 -> UTF-16 -> UTF-8 keeps every byte");
    else
        check(text::isValidUtf8(text::utf16ToUtf8(wide)), "ill-formed UTF-8 is repaired to valid UTF-8");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    checkReaders(bytes);
    checkValues(bytes);
    checkConversions(bytes);
    return 0;
}
