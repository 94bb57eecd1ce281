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

// Whether the request can have reached the server: a command that cannot have arrived may go
// to another server; one that may have arrived could have been carried out.
enum class Delivery { MayHaveArrived, NeverSent };

class TransportError : public Error {
public:
    TransportError(FailureKind failure, const std::string& message,
                   Delivery delivery = Delivery::MayHaveArrived)
        : TransportError(failure, message, AnswerNote{}, delivery)
    {
    }
    // note: what the server's answer said, when one came (its refusal's code, the request id).
    TransportError(FailureKind failure, const std::string& message, AnswerNote note,
                   Delivery delivery = Delivery::MayHaveArrived)
        : Error(failure == FailureKind::Setting ? ErrorKind::Usage : ErrorKind::Io, message),
          failure_(failure),
          delivery_(delivery),
          note_(std::move(note))
    {
    }
    FailureKind failure() const noexcept { return failure_; }
    bool mayHaveArrived() const noexcept { return delivery_ == Delivery::MayHaveArrived; }
    const AnswerNote& note() const noexcept { return note_; }

private:
    FailureKind failure_;
    Delivery delivery_;
    AnswerNote note_;
};

}  // namespace dvk::transport
