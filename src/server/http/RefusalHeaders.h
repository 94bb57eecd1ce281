#pragma once
// A refusal as HTTP tells it: the status of its code, the Velquora-Error header a program
// reads instead of the text, and Retry-After when the same request may succeed later.
#include <chrono>
#include <optional>

#include "server/engine/Refusal.h"
#include "server/http/HttpServer.h"

namespace velquora::http {

// Who turned a request away: the engine, having read it, or the server before the engine saw
// it (too large, not HTTP it takes, every worker busy). A client takes the engine's refusal
// text as the reply to its call, and the server's as a failure of the call.
enum class RefusedBy { Engine, Server };

// Gives the response the code's status (unless keepStatus), its Velquora-Error name, the
// Velquora-Refused-By word and, for a code worth retrying, Retry-After: the wait when one is
// known, else one second. Refusal::None leaves the response as it is.
void markRefused(Response& response, engine::Refusal code, RefusedBy by,
                 std::optional<std::chrono::seconds> retryAfter = std::nullopt, bool keepStatus = false);

// The code of a refusal the front end answers itself with this status (400, 413, 503, ...).
engine::Refusal protocolRefusal(int status);

}  // namespace velquora::http
