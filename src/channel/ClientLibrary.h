#pragma once
// The four operations of the client library as the program uses them: the seam through
// which tests put a fake library behind the real window.
#include <cstdint>
#include <memory>
#include <string>

#include "dvk/Variant.h"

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
};

}  // namespace dvk::channel
