#pragma once
// What an answer says besides its text, for DVKLastErrorCode and DVKLastRequestId.
#include <string>

namespace dvk::transport {

struct AnswerNote {
    // The refusal's code, a Velquora-Error name ("bad_credentials"); empty for a success and
    // for a failure no server named.
    std::string errorCode;
    // The id the server gave the request (Velquora-Request-Id); empty when it gave none.
    std::string requestId;
};

}  // namespace dvk::transport
