#pragma once
// Who a command document says it comes from and what it asks, for the request log and the
// metrics: read by the engine's own parser, then checked by the engine when it runs.
#include <string>
#include <string_view>

namespace velquora::http {

struct CommandHeader {
    std::string user;    // ACTDEF/AUTHDATA USER, in UTF-8
    std::string action;  // ACTDEF/ACTDATA ACTION
};

// Empty fields when the document is no command the engine could read.
CommandHeader commandHeader(std::string_view document);

}  // namespace velquora::http
