#pragma once
// A failure on the road to an engine, with the kind of failure a caller acts on: a script
// retries an unreachable server, but not a malformed setting or an untrusted certificate.
#include <string>
#include <utility>

#include "dvk/transport/AnswerNote.h"
#include "text/Error.h"

namespace dvk::transport {

// The values are those of DVK.h's DVK_ERROR_* constants.
enum class FailureKind : int {
    None = 0,
    Refused = 1,      // the server answered, and said no (busy, a body too large, ...)
    Setting = 2,      // a setting or argument of the caller's (server name, CA file, database)
    Unreachable = 3,  // refused, unresolvable, timed out, broken, or something else answered
    Tls = 4,          // the server's certificate is not trusted or does not name it
};

class TransportError : public Error {
public:
    // note: what the server's answer said, when one came (its refusal's code, the request id).
    TransportError(FailureKind failure, const std::string& message, AnswerNote note = {})
        : Error(failure == FailureKind::Setting ? ErrorKind::Usage : ErrorKind::Io, message),
          failure_(failure),
          note_(std::move(note))
    {
    }
    FailureKind failure() const noexcept { return failure_; }
    const AnswerNote& note() const noexcept { return note_; }

private:
    FailureKind failure_;
    AnswerNote note_;
};

}  // namespace dvk::transport
