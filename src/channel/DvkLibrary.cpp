// ClientLibrary over the real libdvk. Built only when the dvk target exists.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "channel/DvkLibrary.h"
#include "channel/DvkVariant.h"
#include "channel/Replies.h"
#include "text/CodePage.h"
#include "text/Error.h"
#include "text/Utf.h"

namespace dvk::channel {
namespace {

// The C functions take zero-terminated text: an inner NUL would silently cut what is sent.
const char* cText(const std::string& value, std::string_view what)
{
    if (value.find('\0') != std::string::npos)
        throw Error(ErrorKind::Usage,
                    "The " + std::string(what) + " holds a NUL character and cannot be sent");
    return value.c_str();
}

struct Release {
    DVKVariant& value;
    ~Release() { DVKFreeVariant(&value); }
};

// Copies the reply, then frees it even when the copy fails.
Variant takeReply(DVKVariant raw)
{
    const Release release{raw};
    return variantFromDvk(raw);
}

class DvkLibrary final : public ClientLibrary {
public:
    int32_t connect(const std::string& server, int32_t port) override
    {
        return DVKConnect(cText(server, "server name"), port);
    }

    void disconnect(int32_t connection) override { DVKDisConnect(connection); }

    Variant executeXml(int32_t connection, const std::string& document) override
    {
        return takeReply(DVKExecuteXML(connection, cText(document, "command document")));
    }

    Variant getQueryData(int32_t connection, const std::string& sql, const std::string& user,
                         const std::string& password) override
    {
        return takeReply(DVKGetQueryData(connection, cText(sql, "SQL statement"), cText(user, "user name"),
                                         cText(password, "password")));
    }

    int32_t lastErrorKind() override { return DVKLastErrorKind(); }
    std::string lastErrorCode() override { return DVKLastErrorCode(); }
    std::string lastRequestId() override { return DVKLastRequestId(); }

    std::string describe(int32_t connection) override
    {
        const Variant text = takeReply(DVKDescribeConnection(connection));
        return text.kind() == Variant::Kind::WideString ? text::utf16ToUtf8(text.wideValue()) : std::string();
    }

    // A packet of megabytes goes from the reply's UTF-16 straight into the code page, without
    // the copy into a Variant and the std::string the default makes on the way.
    text::LargeText getQueryText(int32_t connection, const std::string& sql, const std::string& user,
                                 const std::string& password, ReplyForm form) override
    {
        DVKVariant raw = DVKGetQueryData(connection, cText(sql, "SQL statement"), cText(user, "user name"),
                                         cText(password, "password"));
        const Release release{raw};
        const bool wideInPlace = raw.type == DVK_VT_WSTR && raw.length > 0 && raw.data != nullptr &&
                                 reinterpret_cast<std::uintptr_t>(raw.data) % alignof(char16_t) == 0;
        if (!wideInPlace) return text::LargeText(replyText(variantFromDvk(raw), form));
        const std::u16string_view units(static_cast<const char16_t*>(raw.data),
                                        static_cast<std::size_t>(raw.length));
        text::LargeText reply;
        reply.grew(text::utf16ToAnsi(units, reply.room(units.size())));
        reply.truncate(lengthInForm(reply.view(), form));
        return reply;
    }
};

}  // namespace

std::unique_ptr<ClientLibrary> makeDvkLibrary()
{
    return std::make_unique<DvkLibrary>();
}

}  // namespace dvk::channel
