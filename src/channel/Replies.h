#pragma once
// Reading reply values: text conversions, the XML test, the company id.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dvk/Variant.h"
#include "text/FormatSettings.h"
#include "text/LargeText.h"
#include "text/Utf.h"

namespace dvk::channel {

// Reply values are text in practice; the scalar kinds are turned into text as the variant
// conversion does (integers in decimal, doubles in general format with fs's decimal
// separator, booleans "True"/"False"). Without fs, the invariant settings ('.') apply.
// A null value raises dvk::Error(Platform, "Invalid variant type conversion").
std::string replyToText(const Variant& reply, const text::FormatSettings& fs);  // strict
std::string replyToText(const Variant& reply);
// As the strict conversion, but null gives "".
std::string replyToTextLenient(const Variant& reply, const text::FormatSettings& fs);
std::string replyToTextLenient(const Variant& reply);
// Via UTF-16, cut at the first NUL, then ANSI; null raises as the strict conversion.
std::string replyToWideText(const Variant& reply, const text::FormatSettings& fs);
std::string replyToWideText(const Variant& reply);

// Which of the two a caller reads a reply with: replyToText or replyToWideText.
enum class ReplyForm { Text, WideText };
std::string replyText(const Variant& reply, ReplyForm form);
// A wide reply's units read where they lie, as the two read a WideString.
std::string wideReplyText(std::u16string_view units, ReplyForm form);
// How much of a wide reply's code-page text the form asked keeps: as a WideString it ends at
// its first NUL (the one character that becomes byte 0).
std::size_t lengthInForm(std::string_view ansi, ReplyForm form);
// A reply converted as it came, finished as the form keeps it (lengthInForm's cut, made while
// converting).
text::LargeText finishInForm(text::AnsiFromUtf8Pieces&& ansi, ReplyForm form);

// Non-empty text not starting with '<' raises dvk::Error(Reply) with the text unchanged.
void checkReply(std::string_view reply);
// checkReply, then the digits 18 characters after the first CURRENTCOMPANYID (any case);
// 0 when the key is missing or no digit stands there. A run too big for int32 raises
// dvk::Error(Reply) rather than logging in to a wrong company.
int32_t extractCompanyId(std::string_view reply);

// What a VQ_SESSION reply names: the new session's key and its end (UTC).
struct SessionReply {
    std::string key;
    std::string expires;
};
// nullopt when the reply is no XML reply with a SESSION element carrying a key.
std::optional<SessionReply> readSessionReply(std::string_view reply);

}  // namespace dvk::channel
