#pragma once
// DVK.h calls with their replies as UTF-8 text, for tests that use the library as a program would.
#include <cstdint>
#include <string>

#include "DVK.h"
#include "text/Utf.h"

namespace dvk::nettest {

inline std::string take(DVKVariant value)
{
    std::u16string text;
    if (value.type == DVK_VT_WSTR && value.data != nullptr)
        text.assign(static_cast<const char16_t*>(value.data), static_cast<std::size_t>(value.length));
    DVKFreeVariant(&value);
    return dvk::text::utf16ToUtf8(text);
}

inline std::string execute(int32_t connection, const std::string& document)
{
    return take(DVKExecuteXML(connection, document.c_str()));
}

// SQL, user and password in the ANSI code page, as the library takes them.
inline std::string query(int32_t connection, const std::string& sqlUtf8, const std::string& user,
                         const std::string& password)
{
    return take(
        DVKGetQueryData(connection, dvk::text::utf8ToAnsi(sqlUtf8).c_str(), user.c_str(), password.c_str()));
}

inline bool isErrorText(const std::string& reply)
{
    return reply.empty() || reply.front() != '<';
}

}  // namespace dvk::nettest
