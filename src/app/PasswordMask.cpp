/*
 * Copies a text and swaps only the values of its PASSWORD attributes, leaving the other bytes as
 * they are. Masking and unmasking share one scan and differ only in the function that picks each
 * new value.
 */
#include "app/PasswordMask.h"

#include <functional>

namespace dvk::app {
namespace {

constexpr std::string_view kAttribute = "PASSWORD=\"";

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Copies document, letting replace decide each PASSWORD attribute's new value.
std::string rewritePasswords(std::string_view document,
                             const std::function<std::string_view(std::string_view)>& replace)
{
    std::string out;
    out.reserve(document.size());
    size_t from = 0;
    for (size_t at = document.find(kAttribute); at != std::string_view::npos;
         at = document.find(kAttribute, at + 1)) {
        if (at == 0 || !isBlank(document[at - 1])) continue;  // part of a longer name, e.g. OLDPASSWORD
        const size_t valueStart = at + kAttribute.size();
        const size_t valueEnd = document.find('"', valueStart);
        if (valueEnd == std::string_view::npos) break;
        // Copies up to and including the opening quote; the closing one goes out with the next
        // piece. With one leading blank and the value ab, at is 1, valueStart 11 and valueEnd 13.
        out.append(document.substr(from, valueStart - from));
        out.append(replace(document.substr(valueStart, valueEnd - valueStart)));
        from = valueEnd;
        // The search resumes past the closing quote, so text inside a value is never taken for an
        // attribute.
        at = valueEnd;
    }
    out.append(document.substr(from));
    return out;
}

}  // namespace

std::string maskPassword(std::string_view document)
{
    return rewritePasswords(document,
                            [](std::string_view value) { return value.empty() ? value : kPasswordMask; });
}

// The password is inserted as given, so the caller must already have escaped it for a quoted
// attribute.
std::string unmaskPassword(std::string_view document, std::string_view escapedPassword)
{
    return rewritePasswords(document, [escapedPassword](std::string_view value) {
        return value == kPasswordMask ? escapedPassword : value;
    });
}

}  // namespace dvk::app
