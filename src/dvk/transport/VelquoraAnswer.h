#pragma once
// What an HTTP answer means to the library: a Velquora reply, the front end's own refusal,
// or something else that must never pass for success (a proxy's page, an encoded body).
#include <string>

#include "dvk/transport/CurlSession.h"
#include "dvk/transport/TransportError.h"

namespace dvk::transport {

// The reply text of an answer whose type fits its body: an XML reply (starting with '<') as
// application/xml, an error text as text/plain, both charset=utf-8, and either status 200 or
// an engine's refusal (Velquora-Error, not refused by the server's front end). Throws
// TransportError: Refused with the front end's text for its own refusals (a text/plain answer
// with another status), Unreachable naming status and type for anything else, and for a 404
// (no Velquora server has no such path). serverName goes into texts. note gets the answer's
// code and request id, also when it throws. The body is moved out of the answer, not copied:
// replies run to megabytes.
std::string velquoraReply(HttpResponse&& answer, const std::string& serverName, AnswerNote& note);

// The code and request id an answer's head carries, each kept only when it is well formed.
AnswerNote answerNote(const HttpResponse& head);
// " (request ID)" for a text of the library's own about an answer that had an id, so whoever
// reads it can quote the id to the server's operator; empty when it had none.
std::string withRequestId(const AnswerNote& note);

// Whether an answer with this head is an XML reply whose body may be taken as it comes:
// status 200, application/xml in UTF-8, plain or gzip. Anything else is read whole and judged
// by velquoraReply.
bool isStreamableReply(const HttpResponse& head);
// The error for such an answer whose body turns out empty, or not to start with '<': what
// velquoraReply says of the same answer.
TransportError notAVelquoraReply(const HttpResponse& head, const std::string& serverName, bool empty);

}  // namespace dvk::transport
