#pragma once
// How a request ended, in one word for the log and the metrics, from the engine's refusal
// code or the front end's own status.
#include <string>
#include <string_view>

#include "server/engine/Refusal.h"

namespace velquora::http {

namespace outcome {
inline constexpr const char* kOk = "ok";
inline constexpr const char* kRefused = "refused";         // the engine refused the request
inline constexpr const char* kAuthFailed = "auth_failed";  // unknown user or wrong password
inline constexpr const char* kLockedOut = "locked_out";    // too many failed logins
inline constexpr const char* kBadRequest = "bad_request";  // not a request the server takes
inline constexpr const char* kTooLarge = "too_large";      // over a size limit
inline constexpr const char* kError = "error";             // the server or its store failed
inline constexpr const char* kCancelled = "cancelled";     // the client went away first
}  // namespace outcome

// The outcome of an engine reply with this code.
const char* replyOutcome(engine::Refusal code);

// The outcome of a request the front end answered itself, from the server's own word for
// it (when it gave one) and the status: one of the words above.
const char* frontEndOutcome(std::string_view serverWord, int status);

// The outcome of a finished request: the word the routes gave it when it is one of the
// words above, else frontEndOutcome.
const char* requestOutcome(std::string_view word, int status);

// The part of a failure reply worth a log line (the reason after the fixed opening), or
// empty when the reply is no failure of the server.
std::string failureReason(std::string_view reply, engine::Refusal code);

}  // namespace velquora::http
