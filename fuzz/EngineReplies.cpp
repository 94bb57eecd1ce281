/*
 * Holds one engine reply against rules that no request may break, reporting each breach through
 * check. checkReplyText looks at the reply's form; checkNoSecret and checkPasswordHidden search it
 * for text that must not show. Both searches first look at what the request held, since an echo of
 * the client's own words is no leak.
 */
#include "EngineReplies.h"

#include <pugixml.hpp>

#include <algorithm>

#include "Check.h"
#include "text/Utf.h"

namespace dvk::fuzz {

namespace {

// Steps on by one character after a hit, so overlapping hits count: "aa" is found twice in "aaa".
std::size_t occurrences(std::string_view haystack, std::string_view needle)
{
    std::size_t count = 0;
    for (std::size_t at = haystack.find(needle); at != std::string_view::npos;
         at = haystack.find(needle, at + 1))
        ++count;
    return count;
}

}  // namespace

void checkReplyText(std::string_view reply)
{
    check(!reply.empty(), "a reply is never empty");
    check(text::isValidUtf8(reply), "a reply is valid UTF-8", reply);
    check(!reply.starts_with("The server could not complete the request"),
          "a client's input makes the server fail on its own account", reply);
    if (reply.front() != '<') return;
    pugi::xml_document document;
    auto parsed = document.load_buffer(reply.data(), reply.size(), pugi::parse_default, pugi::encoding_utf8);
    check(static_cast<bool>(parsed), "a reply that starts with '<' is well-formed XML", reply);
}

void checkNoSecret(std::string_view reply, std::string_view request, const std::vector<std::string>& secrets)
{
    // An empty secret is found in any request and is therefore skipped.
    for (const std::string& secret : secrets)
        if (request.find(secret) == std::string_view::npos)
            check(reply.find(secret) == std::string_view::npos,
                  "a reply shows another company's row or a hash", reply);
}

void checkPasswordHidden(std::string_view reply, std::string_view password, std::string_view request,
                         const std::vector<std::string>& otherValues)
{
    // Short passwords, and words of the server's own sentences ("password"), turn up in
    // replies by chance: only 8 or more characters without a blank, not all letters, count.
    const bool wordLike = std::all_of(password.begin(), password.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ' ';
    });
    // One occurrence is the password's own place in the request; a second makes an echo fair.
    // "abcdefgh" is skipped as all letters, "abcdefg1" is searched for.
    if (password.size() < 8 || wordLike || password.find(' ') != std::string_view::npos ||
        occurrences(request, password) > 1)
        return;
    for (const std::string& value : otherValues)
        if (value.find(password) != std::string::npos) return;
    check(reply.find(password) == std::string_view::npos, "a reply shows the password", reply);
}

}  // namespace dvk::fuzz
