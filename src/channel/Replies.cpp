/*
 * Turns reply values into code-page text and picks out what a login needs: the company id and the
 * session key. The conversions come in a strict and a lenient form, and in a wide form that ends
 * at the first NUL. Overloads without format settings pass the invariant ones on. The wide cut is
 * decided in lengthInForm, except for AnsiString variants, which are cut as UTF-16 units before
 * they are converted back.
 */
#include "channel/Replies.h"

#include <algorithm>
#include <limits>

#include <pugixml.hpp>

#include "text/AsciiCase.h"
#include "text/CodePage.h"
#include "text/Error.h"
#include "text/ValueText.h"

namespace dvk::channel {
namespace {

// Being [[noreturn]], it lets the Null case and the end of replyToText stand without a return
// value.
[[noreturn]] void throwInvalidConversion()
{
    throw Error(ErrorKind::Platform, "Invalid variant type conversion");
}

std::u16string_view cutAtNul(std::u16string_view text)
{
    // Without a NUL, find gives npos, and min turns that into the full length. The result is a
    // view, so the caller's units must outlive it.
    return text.substr(0, std::min(text.find(u'\0'), text.size()));
}

}  // namespace

std::string replyToText(const Variant& reply, const text::FormatSettings& fs)
{
    switch (reply.kind()) {
        case Variant::Kind::Empty: return {};
        case Variant::Kind::Null: throwInvalidConversion();
        case Variant::Kind::AnsiString: return reply.ansiValue();
        case Variant::Kind::WideString: return text::utf16ToAnsi(reply.wideValue());
        case Variant::Kind::Int: return text::formatInteger(reply.intValue());
        case Variant::Kind::Double: return text::formatFloat(reply.doubleValue(), fs);
        case Variant::Kind::Bool: return reply.boolValue() ? "True" : "False";
    }
    // Every listed kind has returned or thrown by now; this covers a kind value outside the list.
    throwInvalidConversion();
}

std::string replyToText(const Variant& reply)
{
    return replyToText(reply, text::FormatSettings::invariant());
}

std::string replyToTextLenient(const Variant& reply, const text::FormatSettings& fs)
{
    // Null is taken out before the strict conversion, which would throw; the other kinds pass
    // through it unchanged.
    if (reply.kind() == Variant::Kind::Null) return {};
    return replyToText(reply, fs);
}

std::string replyToTextLenient(const Variant& reply)
{
    return replyToTextLenient(reply, text::FormatSettings::invariant());
}

std::string replyToWideText(const Variant& reply, const text::FormatSettings& fs)
{
    switch (reply.kind()) {
        case Variant::Kind::WideString: return wideReplyText(reply.wideValue(), ReplyForm::WideText);
        case Variant::Kind::AnsiString: {
            // Needs a name of its own: cutAtNul returns a view into it that the next line still
            // reads.
            const std::u16string wide = text::ansiToUtf16(reply.ansiValue());
            return text::utf16ToAnsi(cutAtNul(wide));
        }
        default: return replyToText(reply, fs);  // scalar texts hold no NUL
    }
}

std::string replyToWideText(const Variant& reply)
{
    return replyToWideText(reply, text::FormatSettings::invariant());
}

std::string replyText(const Variant& reply, ReplyForm form)
{
    return form == ReplyForm::WideText ? replyToWideText(reply) : replyToText(reply);
}

std::string wideReplyText(std::u16string_view units, ReplyForm form)
{
    std::string ansi = text::utf16ToAnsi(units);
    // The kept length is never above the current size, so this only shortens. Five bytes "ab",
    // NUL, "cd" become "ab" for WideText and stay five for Text.
    ansi.resize(lengthInForm(ansi, form));
    return ansi;
}

std::size_t lengthInForm(std::string_view ansi, ReplyForm form)
{
    // NUL maps to byte 0 and nothing else does, so cutting the bytes is cutting the text; a
    // byte search (memchr underneath) is far faster than a walk over the units.
    return form == ReplyForm::WideText ? std::min(ansi.size(), ansi.find('\0')) : ansi.size();
}

text::LargeText finishInForm(text::AnsiFromUtf8Pieces&& ansi, ReplyForm form)
{
    return form == ReplyForm::WideText ? std::move(ansi).finishBeforeNul() : std::move(ansi).finish();
}

void checkReply(std::string_view reply)
{
    // The reply text itself becomes the error message. An empty reply passes, so extractCompanyId
    // then finds no key and returns 0.
    if (!reply.empty() && reply.front() != '<') throw Error(ErrorKind::Reply, std::string(reply));
}

int32_t extractCompanyId(std::string_view reply)
{
    checkReply(reply);

    // Only a..z are folded, so the copy keeps the reply's length and positions.
    const std::string upper = text::upperAscii(reply);
    const size_t key = upper.find("CURRENTCOMPANYID");
    if (key == std::string::npos) return 0;

    // The key's 16 letters and the two characters after them (normally '=' and '"').
    constexpr int32_t maxId = std::numeric_limits<int32_t>::max();
    int32_t value = 0;
    // In CURRENTCOMPANYID="1001" the key starts at k and k + 18 is the first 1; the closing quote
    // ends the loop. A reply that ends before that point fails the size test at once and leaves 0.
    for (size_t p = key + 18; p < reply.size() && reply[p] >= '0' && reply[p] <= '9'; ++p) {
        const int32_t digit = reply[p] - '0';
        // Tested before multiplying, so value never overflows. At 214748364 a next digit of 7
        // gives exactly the maximum, while 8 lowers the bound to 214748363 and throws.
        if (value > (maxId - digit) / 10)
            throw Error(ErrorKind::Reply, "The company id in the login reply is out of range");
        value = value * 10 + digit;
    }
    return value;
}

std::optional<SessionReply> readSessionReply(std::string_view reply)
{
    pugi::xml_document parsed;
    if (!parsed.load_buffer(reply.data(), reply.size())) return std::nullopt;
    // pugixml returns null nodes for missing elements and "" for their attributes, so the chain
    // needs no checks: anything missing ends as an empty key below. EXPIRES may be empty in a
    // returned reply.
    const pugi::xml_node session = parsed.child("VLQREPLY").child("SESSION");
    SessionReply read{session.attribute("KEY").value(), session.attribute("EXPIRES").value()};
    if (read.key.empty()) return std::nullopt;
    return read;
}

}  // namespace dvk::channel
