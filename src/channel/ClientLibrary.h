#pragma once
// The four operations of the client library as the program uses them: the seam through
// which tests put a fake library behind the real window.
#include <cstdint>
#include <memory>
#include <string>

#include "channel/Replies.h"
#include "dvk/Variant.h"
#include "text/LargeText.h"

namespace dvk::channel {

class ClientLibrary {
public:
    virtual ~ClientLibrary() = default;
    virtual int32_t connect(const std::string& server, int32_t port) = 0;
    virtual void disconnect(int32_t connection) = 0;
    // document: bytes as given (ANSI at login, UTF-8 from the console).
    virtual Variant executeXml(int32_t connection, const std::string& document) = 0;
    // sql, user, password: ANSI text as typed.
    virtual Variant getQueryData(int32_t connection, const std::string& sql, const std::string& user,
                                 const std::string& password) = 0;
    // DVKLastErrorKind: what kind of failure the last call on this thread had (0: none, or a
    // reply of the server's own). A library that cannot tell says 0.
    virtual int32_t lastErrorKind() { return 0; }
    // DVKLastErrorCode and DVKLastRequestId: the server's code for its refusal of the last call
    // on this thread, and the id it gave the request; empty when none. A library that cannot
    // tell says none.
    virtual std::string lastErrorCode() { return {}; }
    virtual std::string lastRequestId() { return {}; }
    // DVKDescribeConnection: where the connection's calls go, for the user.
    virtual std::string describe(int32_t connection) { return {}; }
    // getQueryData's reply read in the given form. The real library converts the reply as it
    // comes: a packet of megabytes is never held as UTF-16 or copied into a Variant first.
    virtual text::LargeText getQueryText(int32_t connection, const std::string& sql, const std::string& user,
                                         const std::string& password, ReplyForm form)
    {
        return text::LargeText(replyText(getQueryData(connection, sql, user, password), form));
    }
};

}  // namespace dvk::channel
