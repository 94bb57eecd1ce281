#pragma once
// The texts the front end answers with when a request never reaches the engine. Like the
// engine's own error texts, none starts with '<' and none is empty.
#include <cstddef>
#include <string>
#include <string_view>

#include "server/http/HttpServer.h"

namespace velquora::http {

// For a status the server sets itself (400 malformed request, 413 body over the limit, ...).
std::string protocolErrorText(int status, const ServerOptions& limits);
std::string serverFailureText(std::string_view reason);

}  // namespace velquora::http
