/*
 * Builds the plain sentences sent when the server itself turns a request down or fails to complete
 * it. Both functions depend only on their arguments, and their fixed opening words keep the result
 * from being empty or starting with '<', even for an empty reason.
 */
#include "server/http/ErrorTexts.h"

namespace velquora::http {

std::string protocolErrorText(int status, const ServerOptions& limits)
{
    switch (status) {
        case 400: return "The request is not valid HTTP/1.1";
        // The number comes from the limits passed in, so the caller must pass those it enforced;
        // updateLimits() can change them while the server runs.
        case 413:
            return "The request body is too large: the server accepts at most " +
                   std::to_string(limits.bodyLimit) + " bytes";
        case 415:
            return "The server takes request bodies as they are: a Content-Encoding (gzip, ...) is not "
                   "accepted";
        case 431:
            return "The request head is too large: the server accepts at most " +
                   std::to_string(limits.headerLimit) + " bytes in " +
                   std::to_string(limits.headerCountLimit) + " header fields";
        case 501:
            return "The server takes request bodies as they are or chunked, in no other transfer coding";
        case 505:
            return "The server answers HTTP/1.0 only for GET /v1/health, /v1/ready and /metrics; every "
                   "other request needs HTTP/1.1 (behind nginx: proxy_http_version 1.1)";
        case 503: return "The server is busy: too many requests are waiting. Try again shortly";
        // A status without its own text still gets an answer: 404 gives "The request failed with
        // HTTP status 404".
        default: return "The request failed with HTTP status " + std::to_string(status);
    }
}

std::string serverFailureText(std::string_view reason)
{
    return "The server could not complete the request: " + std::string(reason);
}

}  // namespace velquora::http
