#pragma once
// Reading reply values: text conversions, the XML test, the company id.
#include <cstdint>
#include <string>
#include <string_view>

#include "dvk/Variant.h"

namespace dvk::channel {

std::string replyToText(const Variant& reply);          // strict: null -> "Invalid variant type conversion"
std::string replyToTextLenient(const Variant& reply);   // null -> ""
std::string replyToWideText(const Variant& reply);      // via UTF-16, cut at the first NUL, then ANSI

// Non-empty text not starting with '<' raises dvk::Error(Reply) with the text unchanged.
void checkReply(std::string_view reply);
// checkReply, then the digits 18 characters after the first CURRENTCOMPANYID (any case).
// A run too long for int32 raises an error rather than logging in to a wrong company.
int32_t extractCompanyId(std::string_view reply);

}  // namespace dvk::channel
