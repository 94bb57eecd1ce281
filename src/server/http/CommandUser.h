#pragma once
// Who a command document says it comes from and what it asks, for the request log and the
// metrics: the engine does the real reading and checking.
#include <string>
#include <string_view>

namespace velquora::http {

struct CommandHeader {
    std::string user;    // ACTDEF/AUTHDATA USER
    std::string action;  // ACTDEF/ACTDATA ACTION
};

// The document read as UTF-8 when valid, else as Windows-1253; empty fields when it is not
// a command or names nothing.
CommandHeader commandHeader(std::string_view document);

// The USER of VLQCOMMAND/ACTDEF/AUTHDATA in UTF-8.
std::string commandUser(std::string_view document);

}  // namespace velquora::http
