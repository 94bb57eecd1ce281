// ClientLibrary over the real libdvk. Built only when the dvk target exists.
#include <string>
#include <string_view>

#include "channel/DvkLibrary.h"
#include "channel/DvkVariant.h"
#include "text/Error.h"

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

// Copies the reply, then frees it even when the copy fails.
Variant takeReply(DVKVariant raw)
{
    struct Release {
        DVKVariant& value;
        ~Release() { DVKFreeVariant(&value); }
    } release{raw};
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
};

}  // namespace

std::unique_ptr<ClientLibrary> makeDvkLibrary()
{
    return std::make_unique<DvkLibrary>();
}

}  // namespace dvk::channel
