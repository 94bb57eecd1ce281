#pragma once
// Text that comes from clients.
#include <string>
#include <string_view>

namespace velquora::engine {

// An attribute's text as the XML parser leaves it with escapes untouched, with the five
// named entities and numeric character references replaced. A reference XML does not
// allow (to NUL, a surrogate or beyond U+10FFFF, without digits or without ';') is refused
// with a ReplyError; an unknown named entity stays as written.
std::string replaceReferences(std::string_view raw);

// A client's value quoted in an error text: dvk::text::shownText, at most 40 characters (an
// ellipsis marks a cut), C0, DEL and C1 controls shown as '?'.
std::string shownValue(std::string_view utf8);

}  // namespace velquora::engine
