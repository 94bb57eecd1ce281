#include "text/ValueText.h"

namespace dvk::text {

// Built by appending, never through a format string: the texts are the user's.
std::string invalidFloatMessage(std::string_view text, std::string_view fieldName)
{
    std::string m;
    m.reserve(text.size() + fieldName.size() + 48);
    m.append("'")
        .append(text)
        .append("' is not a valid floating point value for field '")
        .append(fieldName)
        .append("'");
    return m;
}

std::string invalidDateTimeMessage(std::string_view text)
{
    std::string m;
    m.reserve(text.size() + 32);
    m.append("'").append(text).append("' is not a valid date and time");
    return m;
}

}  // namespace dvk::text
